#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "thread_annotations.hpp"

namespace tessorin::capture::sck {

// A channel that carries at most one value from a completion block to the thread that waits for
// it. The sender may be copied into the block; the first send wins, later ones are dropped.
// When every copy of the sender is gone without a send, the channel is closed and the waiter
// stops waiting. A value sent after the receiver has gone is dropped at once (so an owned
// platform object in it is released).
template <typename T>
class OneShot {
  struct State {
    Mutex mutex;
    CondVar changed;
    std::optional<T> value GUARDED_BY(mutex);
    bool sent GUARDED_BY(mutex) = false;
    bool closed GUARDED_BY(mutex) = false;
    bool receiver_gone GUARDED_BY(mutex) = false;
  };

  // Closes the channel when the last copy of the sender goes.
  struct SenderToken {
    explicit SenderToken(std::shared_ptr<State> shared) : state(std::move(shared)) {}
    SenderToken(const SenderToken&) = delete;
    SenderToken& operator=(const SenderToken&) = delete;
    ~SenderToken() {
      MutexLock lock(state->mutex);
      state->closed = true;
      state->changed.notify_all();
    }
    const std::shared_ptr<State> state;
  };

 public:
  class Sender {
   public:
    void send(T value) const {
      State& state = *token_->state;
      MutexLock lock(state.mutex);
      if (state.sent || state.receiver_gone) {
        lock.unlock();
        return;  // `value` goes here, outside the lock
      }
      state.sent = true;
      state.value.emplace(std::move(value));
      state.changed.notify_all();
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) : token_(std::make_shared<SenderToken>(std::move(state))) {}
    std::shared_ptr<SenderToken> token_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::optional<T> unclaimed;
      MutexLock lock(state_->mutex);
      state_->receiver_gone = true;
      unclaimed.swap(state_->value);
    }

    // The value, or nothing when the deadline passed or the channel closed first.
    std::optional<T> wait_until(std::chrono::steady_clock::time_point deadline) {
      State& state = *state_;
      MutexLock lock(state.mutex);
      state.changed.wait_until(state.mutex, deadline,
                               [&]() REQUIRES(state.mutex) { return state.value.has_value() || state.closed; });
      std::optional<T> taken;
      taken.swap(state.value);
      return taken;
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace tessorin::capture::sck
