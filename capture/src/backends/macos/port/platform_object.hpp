#pragma once

#include <utility>

namespace tessorin::capture::sck {

// A reference-counted platform object, as Objective-C and CoreFoundation objects are. Every
// reference is released exactly once; hold references in Owned<T>, which does that. retain and
// release may be called from any thread.
class PlatformObject {
 public:
  virtual void retain() = 0;
  virtual void release() = 0;

 protected:
  ~PlatformObject() = default;
};

// One reference to a platform object (or none). Released when the holder goes; share() takes
// another reference for someone else.
template <typename T>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference that the caller already holds (from a create, copy or retain).
  static Owned adopt(T* object) {
    Owned owned;
    owned.object_ = object;
    return owned;
  }

  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { reset(); }

  Owned share() const {
    if (object_ != nullptr) object_->retain();
    return adopt(object_);
  }
  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->release();
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace tessorin::capture::sck
