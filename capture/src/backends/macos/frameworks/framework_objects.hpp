// Shared by the Objective-C++ adapter files only (it names Foundation types).
#pragma once

#import <Foundation/Foundation.h>

#include <atomic>
#include <optional>
#include <string>

#include "../port/ns_error.hpp"

namespace tessorin::capture::sck::frameworks {

// A port object that wraps one framework object. The wrapper holds one strong reference on the
// framework object (ARC) for as long as anyone holds the wrapper; retain and release count the
// holders of the wrapper, and the last release lets go of the framework object with it.
template <typename Interface>
class Counted : public Interface {
 public:
  Counted() = default;
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;

  void retain() final { holders_.fetch_add(1, std::memory_order_relaxed); }
  void release() final {
    if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  virtual ~Counted() = default;

 private:
  std::atomic<int> holders_{1};
};

// An NSString as UTF-8; empty for nil.
inline std::string utf8(NSString* text) {
  if (text == nil) return {};
  const char* bytes = [text UTF8String];
  return bytes == nullptr ? std::string() : std::string(bytes);
}

// code and localizedDescription of an NSError (a nil error or description reads as empty).
inline NsError ns_error_value(NSError* error) {
  if (error == nil) return {};
  return NsError{static_cast<std::int64_t>(error.code), utf8(error.localizedDescription)};
}

inline std::optional<NsError> optional_ns_error(NSError* error) {
  if (error == nil) return std::nullopt;
  return ns_error_value(error);
}

}  // namespace tessorin::capture::sck::frameworks
