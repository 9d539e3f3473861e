/*
 * Fills pool segments with pictures: grab_root tries a Render copy and falls back to a plain
 * shared-memory read of the root, while grab_window reads the window's Composite pixmap at that
 * pixmap's own size. Both get their segment from target. width_, height_ and opaque_ change only
 * after a grab succeeds.
 */
#include "screen_grabber.hpp"

#include "source_listing.hpp"

namespace tessorin::capture::linux_backend::x11 {

Result<Done, CodedError> ScreenGrabber::prepare(std::size_t bytes) {
  // There is no earlier picture to reuse yet, hence nullptr. A pool error passes straight up.
  TESSORIN_TRY(segment, pool_.free_segment(bytes, nullptr));
  current_ = segment;
  return Done{};
}

GrabOutcome ScreenGrabber::grab_root(const Rect& rect) {
  Result<ShmSegment*, GrabOutcome> target_segment = target(rect.width, rect.height);
  if (!target_segment) return target_segment.error();
  ShmSegment* segment = target_segment.value();
  // Render is probed once, at the first root grab. A failed create leaves opaque_root_ null, so
  // every later grab takes the plain path.
  if (!opaque_root_tried_) {
    opaque_root_ = OpaqueRootGrab::create(x_);
    opaque_root_tried_ = true;
  }
  // A failed Render grab falls back to grab_into. Only when both fail is it a race.
  const bool opaque = opaque_root_ && opaque_root_->grab(*segment, rect);
  if (!opaque && !grab_into(x_, *segment, x_.root(), rect.x, rect.y, rect.width, rect.height))
    return GrabOutcome::Raced;
  current_ = segment;
  // Records which path filled the segment, so composition can tell whether alpha is already 255.
  opaque_ = opaque;
  width_ = rect.width;
  height_ = rect.height;
  return GrabOutcome::Grabbed;
}

GrabOutcome ScreenGrabber::grab_window(xcb_window_t window) {
  const X11Api& api = x11();
  xcb_connection_t* c = x_.get();
  const xcb_pixmap_t pixmap = api.xcb_generate_id(c);
  api.xcb_composite_name_window_pixmap(c, window, pixmap);
  // The pixmap's geometry, not the last ConfigureNotify, sets the grab size.
  auto geometry = x_.reply<xcb_get_geometry_reply_t>(api.xcb_get_geometry(c, pixmap));
  bool grabbed = false;
  bool all_held = false;
  if (geometry) {
    Result<ShmSegment*, GrabOutcome> segment = target(geometry->width, geometry->height);
    if (segment) {
      grabbed = grab_into(x_, *segment.value(), pixmap, 0, 0, geometry->width, geometry->height);
      if (grabbed) current_ = segment.value(), width_ = geometry->width, height_ = geometry->height, opaque_ = false;
    }
    // Only a pool with every segment held counts as a race here. A failed grab_into is judged
    // below by the window's state.
    all_held = !segment && segment.error() == GrabOutcome::Raced;
  }
  // The named pixmap is freed on every path.
  api.xcb_free_pixmap(c, pixmap);
  if (grabbed) return GrabOutcome::Grabbed;
  if (all_held) return GrabOutcome::Raced;
  // A broken connection or a window with no rect means gone. A window still shown but unreadable
  // was mid-resize.
  if (x_.broken() || !window_rect(x_, window)) return GrabOutcome::Gone;
  return window_hidden(x_, window) ? GrabOutcome::Hidden : GrabOutcome::Raced;
}

Result<ShmSegment*, GrabOutcome> ScreenGrabber::target(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return GrabOutcome::Gone;
  // The last picture's segment again when no frame holds it: its pages are warm.
  Result<ShmSegment*, CodedError> segment = pool_.free_segment(std::size_t{width} * height * 4, current_);
  // Raced while every segment is lent out, since a later frame may get one back; any other failure
  // is Gone.
  if (!segment) return pool_.all_held() ? GrabOutcome::Raced : GrabOutcome::Gone;
  // The last picture's segment, too small, was made again bigger: the picture is gone, but the
  // pointer stays on memory of at least its size until the next grab.
  if (!pool_.holds(current_)) current_ = segment.value();
  return segment.value();
}

}  // namespace tessorin::capture::linux_backend::x11
