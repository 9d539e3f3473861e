#pragma once

#include <cstdint>
#include <memory>

#include "input_session.hpp"

namespace tessorin::input {

// Takes ownership of a started session and gives it the next id (1, 2, 3, ... per process).
std::uint32_t register_session(std::unique_ptr<InputSession> session);

// Removes, stops and releases the session; false when no session has that id. The registry lock
// is not held while the session stops.
bool stop_session(std::uint32_t id);

}  // namespace tessorin::input
