#pragma once

#include "backends/linux/pulse/pulse_api.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend::pulse {

// The lock of a PulseAudio threaded main loop, as a capability the thread-safety analysis checks.
// libpulse holds it while it runs callbacks on the loop thread; any other thread takes it before
// it touches the loop's context or streams.
class CAPABILITY("mutex") PulseLoopLock {
 public:
  explicit PulseLoopLock(const PulseApi& pa) : pa_(pa) {}
  PulseLoopLock(const PulseLoopLock&) = delete;
  PulseLoopLock& operator=(const PulseLoopLock&) = delete;

  // The loop whose lock this is; set once, before the loop's thread starts.
  void attach(pa_threaded_mainloop* loop) { loop_ = loop; }
  pa_threaded_mainloop* loop() const { return loop_; }

  void lock() ACQUIRE() { pa_.pa_threaded_mainloop_lock(loop_); }
  void unlock() RELEASE() { pa_.pa_threaded_mainloop_unlock(loop_); }
  // Sleeps until signal(); libpulse lets the lock go meanwhile and holds it again on return.
  void wait() REQUIRES(this) { pa_.pa_threaded_mainloop_wait(loop_); }
  void signal() REQUIRES(this) { pa_.pa_threaded_mainloop_signal(loop_, 0); }
  // Callbacks run on the loop thread, which holds the lock while it dispatches them.
  void assert_held_by_loop() const ASSERT_CAPABILITY(this) {}

 private:
  const PulseApi& pa_;
  pa_threaded_mainloop* loop_ = nullptr;
};

// Holds a PulseLoopLock for its scope.
class SCOPED_CAPABILITY PulseLoopGuard {
 public:
  explicit PulseLoopGuard(PulseLoopLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~PulseLoopGuard() RELEASE() { lock_.unlock(); }
  PulseLoopGuard(const PulseLoopGuard&) = delete;
  PulseLoopGuard& operator=(const PulseLoopGuard&) = delete;

 private:
  PulseLoopLock& lock_;
};

}  // namespace tessorin::capture::linux_backend::pulse
