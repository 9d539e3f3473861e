#pragma once

#include <memory>

#include "capture_backend.hpp"

namespace tessorin::capture {

// The Linux backend on Wayland desktops, "pipewire": the screen or window the user picks in the
// desktop's own dialog (the ScreenCast portal), streamed through PipeWire; system audio from the
// sound server. libsystemd (sd-bus) and libpipewire are loaded on first use, so creating it
// never fails.
std::unique_ptr<CaptureBackend> make_pipewire_backend();

// Whether this process captures through the portal: a Wayland session (WAYLAND_DISPLAY set)
// whose ScreenCast portal answers on the session bus within a second. A build without the
// portal's code says yes for a Wayland session with no X server to fall back on (DISPLAY unset),
// where its stand-in at least says what to install.
bool portal_capture_chosen();

}  // namespace tessorin::capture
