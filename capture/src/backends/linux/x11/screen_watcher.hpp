#pragma once

#include <cstdint>

#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// What the server said since the last frame.
struct ScreenNews {
  bool damaged = false;
  bool cursor_changed = false;
  bool monitors_changed = false;
  bool unmapped = false;
  bool destroyed = false;
};

// The events of one stream's connection, sorted into news. Each kind counts once its extension's
// first event is given.
class ScreenWatcher {
 public:
  // `window`: the captured window, or XCB_WINDOW_NONE for a display.
  ScreenWatcher(const XcbConnection& x, xcb_window_t window) : x_(x), window_(window) {}

  void listen_for_damage(std::uint8_t first_event) { damage_event_ = first_event; }
  void listen_for_cursor(std::uint8_t first_event) { cursor_event_ = first_event; }
  void listen_for_randr(std::uint8_t first_event) { randr_event_ = first_event; }

  // Takes every event that arrived, without waiting.
  ScreenNews read();

 private:
  const XcbConnection& x_;
  const xcb_window_t window_;
  std::uint8_t damage_event_ = 0;
  std::uint8_t cursor_event_ = 0;
  std::uint8_t randr_event_ = 0;
};

}  // namespace tessorin::capture::linux_backend::x11
