#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture_types.hpp"
#include "picture_geometry.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

struct ScreenSize {
  std::uint32_t width;
  std::uint32_t height;
};

struct Monitor {
  std::uint32_t number;  // the name atom, 0 for the whole screen
  std::string name;
  Rect rect;
  bool primary;
};

// RandR 1.5 monitors in the server's order, or the whole screen as monitor 0 when the server
// has none to report. Rectangles are clipped to the screen as it is now.
std::vector<Monitor> list_monitors(const XcbConnection& x);

// Windows smaller than this in either direction are left out of the listing, as on macOS.
inline constexpr std::uint32_t kMinListedWindowSide = 64;

struct ClientWindow {
  xcb_window_t id;
  std::string name;
  Rect rect;
};

// The window manager's client windows (_NET_CLIENT_LIST) that can be captured: mapped, not
// minimized (_NET_WM_STATE_HIDDEN), at least kMinListedWindowSide each way, not of this process
// (_NET_WM_PID) and not in `excluded`; named "{application}: {title}" from WM_CLASS and
// _NET_WM_NAME (else WM_NAME). Empty without a window manager.
std::vector<ClientWindow> list_client_windows(const XcbConnection& x, const std::set<std::uint64_t>& excluded);

// The window's position on the root and its size; nothing when it does not exist.
std::optional<Rect> window_rect(const XcbConnection& x, xcb_window_t window);

// Whether the window manager shows the window as minimized (or it is not mapped at all).
bool window_hidden(const XcbConnection& x, xcb_window_t window);

// Both lists as Source records, displays first.
std::vector<Source> list_sources(const XcbConnection& x, const std::set<std::uint64_t>& excluded);

}  // namespace tessorin::capture::linux_backend::x11
