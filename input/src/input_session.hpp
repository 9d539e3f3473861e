#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "session_thread.hpp"

namespace tessorin::input {

// A running session of either backend: its worker thread, which watches the session's stop
// signal. Destroying a session that is still running stops it first.
class InputSession {
 public:
  explicit InputSession(SessionThread worker) : worker_(std::move(worker)) {}
  // For a worker that may block on a server: `interrupt` makes it return, and the stop waits at
  // most kStopLimit.
  InputSession(SessionThread worker, std::function<void()> interrupt)
      : worker_(std::move(worker)), interrupt_(std::move(interrupt)) {}

  static constexpr std::chrono::milliseconds kStopGrace{100};
  static constexpr std::chrono::milliseconds kStopLimit{5000};

  // Requests the stop and waits for the worker thread to end. Calling it again does nothing.
  void stop() {
    if (interrupt_)
      worker_.stop_within(kStopGrace, interrupt_, kStopLimit);
    else
      worker_.stop();
  }

 private:
  SessionThread worker_;
  std::function<void()> interrupt_;
};

}  // namespace tessorin::input
