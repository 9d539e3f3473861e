#include "serial_queue.hpp"

#include <cstdio>
#include <cstdlib>

#include "threads.hpp"

namespace tessorin::capture::sck::sim {

SerialQueue::SerialQueue(std::string name)
    : thread_([state = state_, name = std::move(name)] {
        set_current_thread_name(name);
        run(*state);
      }) {}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(state_->mutex);
    state_->quitting = true;
    state_->changed.notify_all();
  }
  // When the queue goes inside one of its own blocks, the thread finishes the queued blocks and
  // ends by itself; it holds its own share of the state.
  if (is_current()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void SerialQueue::post(std::function<void()> block) {
  std::lock_guard lock(state_->mutex);
  state_->blocks.push_back(std::move(block));
  state_->changed.notify_all();
}

void SerialQueue::sync() {
  if (is_current()) {
    std::fputs("simulated Mac: a serial queue waited for itself\n", stderr);
    std::abort();
  }
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  bool finished = false;
  post([done, &finished] {
    std::lock_guard lock(done->first);
    finished = true;
    done->second.notify_all();
  });
  std::unique_lock lock(done->first);
  done->second.wait(lock, [&] { return finished; });
}

void SerialQueue::run(State& state) {
  for (;;) {
    std::function<void()> block;
    {
      std::unique_lock lock(state.mutex);
      state.changed.wait(lock, [&] { return state.quitting || !state.blocks.empty(); });
      if (state.blocks.empty()) return;
      block = std::move(state.blocks.front());
      state.blocks.pop_front();
    }
    block();
    block = nullptr;
  }
}

}  // namespace tessorin::capture::sck::sim
