#pragma once

#include <utility>

#include "session_thread.hpp"

namespace tessorin::input {

// A running session of either backend: its worker thread, which watches the session's stop
// signal. Destroying a session that is still running stops it first.
class InputSession {
 public:
  explicit InputSession(SessionThread worker) : worker_(std::move(worker)) {}

  // Requests the stop and waits for the worker thread to end. Calling it again does nothing.
  void stop() { worker_.stop(); }

 private:
  SessionThread worker_;
};

}  // namespace tessorin::input
