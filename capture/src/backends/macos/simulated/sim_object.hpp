#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace tessorin::capture::sck::sim {

class SimulatedMac;

// The reference count of an object that the simulated Mac hands out. The object itself stays in
// memory until the Mac goes, so that a release too many, or a call after the last release, is
// reported as misuse instead of touching freed memory.
class SimObjectBase {
 public:
  SimObjectBase(SimulatedMac& mac, std::string what) : mac_(mac), what_(std::move(what)) {}
  virtual ~SimObjectBase() = default;
  SimObjectBase(const SimObjectBase&) = delete;
  SimObjectBase& operator=(const SimObjectBase&) = delete;

  bool alive() const { return references_.load() > 0; }
  const std::string& what() const { return what_; }
  // Reports misuse when the object has been deallocated; returns whether it is alive.
  bool check_alive(std::string_view call) const;

 protected:
  void add_reference();
  void drop_reference();
  // Runs once, on the thread that lets go of the last reference.
  virtual void dealloc() {}

  SimulatedMac& mac_;

 private:
  std::atomic<int> references_{1};
  const std::string what_;
};

// A simulated implementation of a port interface.
template <typename Interface>
class SimObject : public Interface, public SimObjectBase {
 public:
  using SimObjectBase::SimObjectBase;
  void retain() final { add_reference(); }
  void release() final { drop_reference(); }
};

}  // namespace tessorin::capture::sck::sim
