#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin {

// The stop request that a session's thread watches. A thread that sleeps between deliveries
// sleeps on it, so a stop wakes it at once instead of after its sleep.
class StopSignal {
 public:
  bool requested() const { return requested_.load(); }
  void request() EXCLUDES(mutex_);
  // Sleeps for `duration` or until a stop is requested; false when the stop came first.
  bool sleep_for(std::chrono::steady_clock::duration duration) EXCLUDES(mutex_);

 private:
  std::atomic<bool> requested_{false};
  Mutex mutex_;
  CondVar changed_;
};

// The one thread of a running session: named, given the stop signal, and joined once by stop()
// (or by the destructor, for a session released without a stop).
class SessionThread {
 public:
  using Body = std::function<void(StopSignal& stop)>;
  using Clock = std::chrono::steady_clock;

  // Starts `body` on a new thread with that name (cut to what the platform keeps). Fails with the
  // system's description when the thread cannot be created; the body, and what it holds, is then
  // dropped at once.
  static Result<SessionThread, std::string> start(std::string name, Body body);

  SessionThread(SessionThread&&) = default;
  SessionThread& operator=(SessionThread&&) = delete;
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;
  ~SessionThread() { stop(); }

  // Requests the stop and waits for the body to return. Later calls do nothing.
  void stop();

  // For a body that may block where the stop signal cannot wake it (a socket read): requests the
  // stop, waits `grace` for the body to return, then calls `interrupt` (which must make the
  // blocking call return) and waits until `limit` has passed since the call. A body still
  // running then is let go: the thread is detached and finishes on its own with what it holds.
  // True when the body returned in time.
  bool stop_within(Clock::duration grace, const std::function<void()>& interrupt, Clock::duration limit);

 private:
  // Whether the body has returned, for a stop that waits a limited time.
  struct Finish {
    Mutex mutex;
    CondVar changed;
    bool done GUARDED_BY(mutex) = false;
    bool wait_until(Clock::time_point deadline) EXCLUDES(mutex);
  };

  SessionThread(std::thread thread, std::shared_ptr<StopSignal> signal, std::shared_ptr<Finish> finish)
      : thread_(std::move(thread)), signal_(std::move(signal)), finish_(std::move(finish)) {}

  std::thread thread_;
  std::shared_ptr<StopSignal> signal_;
  std::shared_ptr<Finish> finish_;
};

}  // namespace tessorin
