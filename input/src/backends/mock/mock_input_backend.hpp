#pragma once

#include <memory>

#include "input_backend.hpp"

namespace tessorin::input {

// Replays the scripted six-second cycle of moves, clicks, a scroll and (with keys) ⌘K on a
// worker thread per session, with no system support; permission is always granted.
std::unique_ptr<InputBackend> make_mock_input_backend();

}  // namespace tessorin::input
