#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "thread_annotations.hpp"

namespace tessorin::capture::sck::sim {

// A serial queue on a thread of its own, as a dispatch queue runs its blocks: one at a time, in
// the order they were posted. Each block is destroyed right after it has run.
class SerialQueue {
 public:
  explicit SerialQueue(std::string name);
  // Runs the blocks still queued, then ends the thread.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // From any thread.
  void post(std::function<void()> block);
  // Returns once every block posted before the call has run and been destroyed. Not from the
  // queue's own thread.
  void sync();
  bool is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  // Shared with the thread, which may outlive the queue object (see the destructor).
  struct State {
    Mutex mutex;
    CondVar changed;
    std::deque<std::function<void()>> blocks GUARDED_BY(mutex);
    bool quitting GUARDED_BY(mutex) = false;
  };
  static void run(State& state);

  const std::shared_ptr<State> state_ = std::make_shared<State>();
  std::thread thread_;
};

}  // namespace tessorin::capture::sck::sim
