#pragma once

#include <cstdint>
#include <optional>

#include "backends/macos/quartz_event.hpp"
#include "backends/macos/scroll_steps.hpp"
#include "input_event.hpp"

namespace tessorin::input {

// Turns one event of the given system type into a record stamped with the clock at the moment
// the conversion starts. Button presses and releases, scroll events that complete a step (made
// by the session's `scroll`) and key presses of named keys give a record; every other type and
// every unnamed key gives nothing.
std::optional<InputEvent> record_from_system_event(std::uint32_t type, const quartz::EventView& event,
                                                   ScrollSteps& scroll);

}  // namespace tessorin::input
