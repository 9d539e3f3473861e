#pragma once

#include <chrono>
#include <memory>

#include "backends/macos/quartz_port.hpp"
#include "input_backend.hpp"

namespace tessorin::input {

struct EventTapTimings {
  // How long start waits for the worker thread to report that the tap is installed.
  std::chrono::steady_clock::duration startup_deadline = std::chrono::seconds(5);
  // A tap that the system switches off 5 times within this span is given up.
  std::chrono::steady_clock::duration switch_off_window = std::chrono::seconds(1);
};

// The "cgeventtap" backend: global mouse, scroll and key events through a listen-only event
// tap, gated by the system's Input Monitoring access.
std::unique_ptr<InputBackend> make_event_tap_backend();

// The same backend over a given port. Each session's worker thread shares the port with it.
std::unique_ptr<InputBackend> make_event_tap_backend(std::shared_ptr<quartz::QuartzPort> port,
                                                     EventTapTimings timings = {});

}  // namespace tessorin::input
