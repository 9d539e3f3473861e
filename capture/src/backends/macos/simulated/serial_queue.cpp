/*
 * Runs posted blocks one at a time on a dedicated thread. A shared State holds the block deque,
 * the quit flag and the condition variable. The thread holds its own pointer to that state, so it
 * can keep running after the object is gone. The destructor sets quitting, and run drains whatever
 * is still queued before returning. sync waits for a marker block queued behind all earlier
 * blocks.
 */
#include "serial_queue.hpp"

#include <cstdio>
#include <cstdlib>

#include "threads.hpp"

namespace tessorin::capture::sck::sim {

// The lambda copies state_, which is declared before thread_ and so already exists when the thread
// starts.
SerialQueue::SerialQueue(std::string name)
    : thread_([state = state_, name = std::move(name)] {
        set_current_thread_name(name);
        run(*state);
      }) {}

SerialQueue::~SerialQueue() {
  {
    MutexLock lock(state_->mutex);
    state_->quitting = true;
    state_->changed.notify_all();
  }
  // When the queue goes inside one of its own blocks, the thread finishes the queued blocks and
  // ends by itself; it holds its own share of the state.
  if (is_current()) {
    // A std::thread cannot join itself (join throws), so the thread is detached here instead.
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::post(std::function<void()> block) {
  MutexLock lock(state_->mutex);
  state_->blocks.push_back(std::move(block));
  state_->changed.notify_all();
}

void SerialQueue::sync() {
  if (is_current()) {
    // Waiting here would block forever, because the marker could only run after the current block
    // returns.
    std::fputs("simulated Mac: a serial queue waited for itself\n", stderr);
    std::abort();
  }
  struct Done {
    Mutex mutex;
    CondVar changed;
    bool finished GUARDED_BY(mutex) = false;
  };
  auto done = std::make_shared<Done>();
  // Blocks run in posting order and each is destroyed before the next is taken. When the marker
  // runs, every earlier block has therefore both run and been destroyed.
  post([done] {
    MutexLock lock(done->mutex);
    done->finished = true;
    done->changed.notify_all();
  });
  MutexLock lock(done->mutex);
  done->changed.wait(done->mutex, [&]() REQUIRES(done->mutex) { return done->finished; });
}

void SerialQueue::run(State& state) {
  for (;;) {
    std::function<void()> block;
    {
      MutexLock lock(state.mutex);
      state.changed.wait(state.mutex, [&]() REQUIRES(state.mutex) { return state.quitting || !state.blocks.empty(); });
      // The deque is empty here only when quitting is set, so blocks still queued at shutdown all
      // run before the thread returns.
      if (state.blocks.empty()) return;
      block = std::move(state.blocks.front());
      state.blocks.pop_front();
    }
    block();
    // Destroys the block's captures outside the lock, before waiting again, so they do not linger
    // until the next block arrives.
    block = nullptr;
  }
}

}  // namespace tessorin::capture::sck::sim
