#pragma once

#include <memory>

#include "input_backend.hpp"

namespace tessorin::input {

// The "cgeventtap" backend: global mouse, scroll and key events through a listen-only event
// tap, gated by the system's Input Monitoring access.
std::unique_ptr<InputBackend> make_event_tap_backend();

}  // namespace tessorin::input
