#pragma once

#include <memory>
#include <utility>

#include "thread_annotations.hpp"

namespace tessorin::capture::sck {

// A stream's hold on its session's sink, which the session can cut. The framework decides how
// long it keeps a stream's output object, and with it this hold; whatever the sink holds (the
// callbacks, and through them the host's event loop) would live as long. Detaching lets go of the
// sink when the session is done with the stream, and no event reaches it afterwards.
template <typename Sink>
class DetachableSink {
 public:
  explicit DetachableSink(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}

  // Calls use(sink) while the sink is attached, under the lock (so a detach waits for it);
  // whether it was attached. `use` must not block.
  template <typename Use>
  bool with_sink(Use&& use) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!sink_) return false;
    std::forward<Use>(use)(*sink_);
    return true;
  }

  // From any thread, as often as wanted. The sink is released outside the lock: releasing the
  // last hold may finalise its callbacks.
  void detach() EXCLUDES(mutex_) {
    std::shared_ptr<Sink> released;
    {
      MutexLock lock(mutex_);
      released = std::move(sink_);
    }
  }

 private:
  Mutex mutex_;
  std::shared_ptr<Sink> sink_ GUARDED_BY(mutex_);
};

}  // namespace tessorin::capture::sck
