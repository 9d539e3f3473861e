#include "screen_grabber.hpp"

#include "source_listing.hpp"

namespace tessorin::capture::linux_backend::x11 {

Result<Done, CodedError> ScreenGrabber::prepare(std::size_t bytes) {
  TESSORIN_TRY(segment, ShmSegment::create(x_, bytes));
  segment_ = std::move(segment);
  return Done{};
}

GrabOutcome ScreenGrabber::grab_root(const Rect& rect) {
  if (!fit(rect.width, rect.height)) return GrabOutcome::Gone;
  if (!grab_into(x_, *segment_, x_.root(), rect.x, rect.y, rect.width, rect.height)) return GrabOutcome::Raced;
  width_ = rect.width;
  height_ = rect.height;
  return GrabOutcome::Grabbed;
}

GrabOutcome ScreenGrabber::grab_window(xcb_window_t window) {
  const X11Api& api = x11();
  xcb_connection_t* c = x_.get();
  const xcb_pixmap_t pixmap = api.xcb_generate_id(c);
  api.xcb_composite_name_window_pixmap(c, window, pixmap);
  auto geometry = x_.reply<xcb_get_geometry_reply_t>(api.xcb_get_geometry(c, pixmap));
  bool grabbed = false;
  if (geometry && fit(geometry->width, geometry->height)) {
    grabbed = grab_into(x_, *segment_, pixmap, 0, 0, geometry->width, geometry->height);
    if (grabbed) width_ = geometry->width, height_ = geometry->height;
  }
  api.xcb_free_pixmap(c, pixmap);
  if (grabbed) return GrabOutcome::Grabbed;
  if (x_.broken() || !window_rect(x_, window)) return GrabOutcome::Gone;
  return window_hidden(x_, window) ? GrabOutcome::Hidden : GrabOutcome::Raced;
}

bool ScreenGrabber::fit(std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0) return false;
  const std::size_t bytes = std::size_t{width} * height * 4;
  if (segment_ && segment_->size() >= bytes) return true;
  segment_.reset();
  Result<std::unique_ptr<ShmSegment>, CodedError> segment = ShmSegment::create(x_, bytes);
  if (!segment) return false;
  segment_ = std::move(segment).value();
  return true;
}

}  // namespace tessorin::capture::linux_backend::x11
