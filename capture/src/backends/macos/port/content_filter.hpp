#pragma once

#include <optional>

#include "platform_object.hpp"
#include "shareable_content.hpp"

namespace tessorin::capture::sck {

// What a stream shows (SCContentFilter): a display without some windows, or one window. The
// backend creates filters, reads their geometry and hands them to streams. Owned by its creator;
// the stream keeps what it needs of it.
class ContentFilter : public PlatformObject {
 public:
  // pointPixelScale: pixels per point of what the filter shows. Nothing before macOS 14, which
  // does not have it.
  virtual std::optional<double> point_pixel_scale() const = 0;
  // contentRect: the size and place in points of what the filter shows (a window's shadow
  // included). Nothing before macOS 14.
  virtual std::optional<Rect> content_rect() const = 0;
};

}  // namespace tessorin::capture::sck
