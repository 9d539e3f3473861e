#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "byte_buffer.hpp"
#include "opaque_root_grab.hpp"
#include "picture_geometry.hpp"
#include "segment_pool.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// What one grab brought: the picture in a segment, or why there is none.
enum class GrabOutcome { Grabbed, Gone, Hidden, Raced };

// Reads a stream's source into shared memory (MIT-SHM): a rectangle of the root for a display,
// the window's own pixmap (Composite) for a window. Each grab goes into a segment of the pool
// that no frame holds; the picture may then be lent out as a frame's bytes.
class ScreenGrabber {
 public:
  // Up to `max_lent` segments lent out at a time (0: every frame is a copy).
  ScreenGrabber(const XcbConnection& x, std::size_t max_lent) : x_(x), pool_(x, max_lent) {}

  // A first segment of `bytes`; NOT_AVAILABLE when the server shares no memory.
  Result<Done, CodedError> prepare(std::size_t bytes);
  // The last picture grabbed.
  PictureView picture() const { return PictureView::packed(current_->data(), width_, height_); }
  // Its pixels to compose the frame in, while no frame holds them (see picture_lent()).
  std::uint8_t* writable_picture() { return current_->data(); }
  // Whether the last picture's alpha is 255 already (drawn by Render).
  bool picture_opaque() const { return opaque_; }
  // Whether frames lent from the last picture are still held (its pixels must not change).
  bool picture_lent() const { return pool_.lent(*current_); }
  // Whether the last picture can be lent now (the pool is not dry).
  bool can_lend_picture() const { return pool_.can_lend(*current_); }
  // The last picture's pixels as a frame's bytes; nothing when the pool is dry.
  std::optional<ByteBuffer> lend_picture() { return pool_.lend(*current_, std::size_t{width_} * height_ * 4); }

  GrabOutcome grab_root(const Rect& rect);
  // The pixmap is grabbed with its own size, which may be newer or older than the last
  // ConfigureNotify said; a failure while the window is still shown is a resize race.
  GrabOutcome grab_window(xcb_window_t window);

 private:
  // A free segment that holds a width × height grab, or why there is none: Raced while every
  // segment is held (the next frame tries again), else Gone.
  Result<ShmSegment*, GrabOutcome> target(std::uint32_t width, std::uint32_t height);

  const XcbConnection& x_;
  SegmentPool pool_;
  // Made at the first grab of the root; null where Render can't serve.
  std::unique_ptr<OpaqueRootGrab> opaque_root_;
  bool opaque_root_tried_ = false;
  ShmSegment* current_ = nullptr;
  bool opaque_ = false;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

}  // namespace tessorin::capture::linux_backend::x11
