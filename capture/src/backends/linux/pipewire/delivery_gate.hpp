#pragma once

#include <memory>
#include <utility>

#include "capture_backend.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// The way to a session's sink for two threads: frames come from PipeWire's, the end from the
// session's. Once the session has ended (an error delivered, or a stop) nothing more gets
// through, so the error is the last event and comes once.
class DeliveryGate {
 public:
  explicit DeliveryGate(std::shared_ptr<ScreenEventSink> sink) : sink_(std::move(sink)) {}

  bool accepts_frame() const { return sink_->accepts_frame(); }
  void deliver(Frame frame) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!ended_) sink_->deliver(std::move(frame));
  }
  // Delivers `error` unless the session has already ended.
  void end_with(CodedError error) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (ended_) return;
    ended_ = true;
    sink_->deliver(std::move(error));
  }
  // A stop: nothing more is delivered.
  void close() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ended_ = true;
  }

 private:
  const std::shared_ptr<ScreenEventSink> sink_;
  Mutex mutex_;
  bool ended_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessorin::capture::linux_backend::pipewire
