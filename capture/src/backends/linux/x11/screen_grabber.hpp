#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture_geometry.hpp"
#include "shm_segment.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// What one grab brought: the picture in the segment, or why there is none.
enum class GrabOutcome { Grabbed, Gone, Hidden, Raced };

// Reads a stream's source into shared memory (MIT-SHM): a rectangle of the root for a display,
// the window's own pixmap (Composite) for a window.
class ScreenGrabber {
 public:
  explicit ScreenGrabber(const XcbConnection& x) : x_(x) {}

  // A first segment of `bytes`; NOT_AVAILABLE when the server shares no memory.
  Result<Done, CodedError> prepare(std::size_t bytes);
  // The last picture grabbed.
  PictureView picture() const { return PictureView::packed(segment_->data(), width_, height_); }

  GrabOutcome grab_root(const Rect& rect);
  // The pixmap is grabbed with its own size, which may be newer or older than the last
  // ConfigureNotify said; a failure while the window is still shown is a resize race.
  GrabOutcome grab_window(xcb_window_t window);

 private:
  // Makes sure the segment holds a width × height grab.
  bool fit(std::uint32_t width, std::uint32_t height);

  const XcbConnection& x_;
  std::unique_ptr<ShmSegment> segment_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace tessorin::capture::linux_backend::x11
