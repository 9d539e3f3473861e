#pragma once

namespace tessorin::capture::linux_backend::pipewire {

// An eventfd a thread that polls its bus can also be woken through: by a stop, or by news from
// PipeWire's thread. Signals are counted, never lost: a wake before the poll makes it return.
class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // False when the system had no eventfd to give; nothing can wake the poll then.
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Makes the next (or current) poll on fd() return. Safe from any thread.
  void wake() const;
  // Takes the pending wakes, so the next poll waits again.
  void clear() const;

 private:
  int fd_;
};

}  // namespace tessorin::capture::linux_backend::pipewire
