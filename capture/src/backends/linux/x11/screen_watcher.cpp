/*
 * Drains every queued X event without blocking into one ScreenNews of flags, so many events
 * between frames give one answer per kind. Extension events match by offset from their first-event
 * code, where 0 means not listened for.
 */
#include "screen_watcher.hpp"

namespace tessorin::capture::linux_backend::x11 {

ScreenNews ScreenWatcher::read() {
  ScreenNews news;
  while (xcb_generic_event_t* event = x11().xcb_poll_for_event(x_.get())) {
    const Reply<xcb_generic_event_t> owned(event);
    // Masking the top bit lets events sent by SendEvent match too.
    const std::uint8_t type = event->response_type & 0x7f;
    if (damage_event_ != 0 && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
      news.damaged = true;
    } else if (cursor_event_ != 0 && type == cursor_event_ + XCB_XFIXES_CURSOR_NOTIFY) {
      news.cursor_changed = true;
    } else if (randr_event_ != 0 &&
               (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY)) {
      news.monitors_changed = true;
    } else if (type == XCB_DESTROY_NOTIFY) {
      // In a display stream window_ is XCB_WINDOW_NONE, so this never matches.
      news.destroyed = news.destroyed || reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window_;
    } else if (type == XCB_UNMAP_NOTIFY) {
      news.unmapped = news.unmapped || reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window_;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      // A window move or resize counts as damage, forcing a fresh grab.
      news.damaged = news.damaged || reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == window_;
    }
  }
  return news;
}

}  // namespace tessorin::capture::linux_backend::x11
