#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace tessorin::input {

// A running session of either backend: its worker thread and the stop flag that the thread
// watches. Destroying a session that is still running stops it first.
class InputSession {
 public:
  InputSession(std::thread worker, std::shared_ptr<std::atomic<bool>> stop_flag)
      : worker_(std::move(worker)), stop_flag_(std::move(stop_flag)) {}
  ~InputSession() { stop(); }
  InputSession(const InputSession&) = delete;
  InputSession& operator=(const InputSession&) = delete;

  // Sets the stop flag and waits for the worker thread to end. Calling it again does nothing.
  void stop() {
    stop_flag_->store(true);
    if (worker_.joinable()) worker_.join();
  }

 private:
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
};

}  // namespace tessorin::input
