#pragma once

#include <memory>

#include "input_backend.hpp"

namespace tessorin::input {

// The input backend of X11 desktops, "xinput2": XInput2 raw events on the root window (motion,
// buttons, scroll buttons 4-7, keys) on a connection and thread of each session's own, listening
// only (no grab), with the cursor sampled at the session's rate and keys named through
// xkbcommon. Its libraries are opened at run time.
std::unique_ptr<InputBackend> make_xinput2_backend();

}  // namespace tessorin::input
