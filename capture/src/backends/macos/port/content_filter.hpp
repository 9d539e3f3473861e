#pragma once

#include <optional>

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// What a stream shows (SCContentFilter): a display without some windows, or one window. The
// backend creates filters, reads their scale and hands them to streams. Owned by its creator;
// the stream keeps what it needs of it.
class ContentFilter : public PlatformObject {
 public:
  // pointPixelScale: pixels per point of what the filter shows. Nothing before macOS 14, which
  // does not have it.
  virtual std::optional<double> point_pixel_scale() const = 0;
};

}  // namespace tessorin::capture::sck
