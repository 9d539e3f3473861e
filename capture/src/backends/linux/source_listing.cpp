/*
 * Lists capture sources on an X11 screen. list_monitors reads RandR monitors, or falls back to the
 * whole screen. list_client_windows walks the window manager's _NET_CLIENT_LIST and drops
 * excluded, own-process, hidden, small and nameless windows. list_sources turns both lists into
 * Source records, monitors first, with ids from source_ids. The helpers send each xcb request
 * through the connection's api table, block on its reply held in a Reply, and return empty values
 * when the reply is missing.
 */
#include "source_listing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "source_ids.hpp"

namespace tessorin::capture::x11 {
namespace {

Rect clip_to_screen(const X11Connection& x, std::int32_t rx, std::int32_t ry, std::uint32_t width,
                    std::uint32_t height) {
  // The edges are computed in 64 bits so rx + width cannot overflow. For example, a monitor at x =
  // -100 with width 1920 on a 1920-wide screen gives left 0, right 1820 and width 1820.
  const std::int64_t left = std::max<std::int64_t>(rx, 0);
  const std::int64_t top = std::max<std::int64_t>(ry, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rx} + width, x.screen_width());
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{ry} + height, x.screen_height());
  // A rectangle wholly off the screen comes back with zero size at its clamped corner.
  if (right <= left || bottom <= top) return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
          static_cast<std::uint32_t>(bottom - top)};
}

std::string atom_name(const X11Connection& x, xcb_atom_t atom) {
  const XcbApi& api = x.api();
  // The atom name is length-counted rather than zero-terminated, so the string is built from
  // pointer and length. A failed reply gives an empty name.
  Reply<xcb_get_atom_name_reply_t> reply(api.get_atom_name_reply(x.get(), api.get_atom_name(x.get(), atom), nullptr));
  if (!reply) return {};
  return std::string(api.get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(api.get_atom_name_name_length(reply.get())));
}

// max_words counts 32-bit units, and the read starts at offset 0, so longer values are truncated.
Reply<xcb_get_property_reply_t> property(const X11Connection& x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                         std::uint32_t max_words = 4096) {
  const XcbApi& api = x.api();
  return Reply<xcb_get_property_reply_t>(
      api.get_property_reply(x.get(), api.get_property(x.get(), 0, window, name, type, 0, max_words), nullptr));
}

std::string property_text(const X11Connection& x, const Reply<xcb_get_property_reply_t>& reply) {
  // Only format-8 (byte) properties are read as text; any other format yields an empty string.
  if (!reply || reply->format != 8) return {};
  const auto* bytes = static_cast<const char*>(x.api().get_property_value(reply.get()));
  return std::string(bytes, static_cast<std::size_t>(x.api().get_property_value_length(reply.get())));
}

std::vector<std::uint32_t> property_words(const X11Connection& x, const Reply<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 32) return {};
  const auto* words = static_cast<const std::uint32_t*>(x.api().get_property_value(reply.get()));
  // The value length is in bytes here, so dividing by 4 gives the count of 32-bit words.
  const int count = x.api().get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(words, words + count);
}

std::string window_title(const X11Connection& x, xcb_window_t window) {
  // The UTF-8 _NET_WM_NAME is preferred. If it is empty or absent, the legacy WM_NAME of any type
  // is used.
  std::string title = property_text(x, property(x, window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING")));
  if (title.empty()) title = property_text(x, property(x, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY));
  return title;
}

// WM_CLASS holds the instance name and then the class name, each ending in a zero byte.
std::string application_name(const X11Connection& x, xcb_window_t window) {
  const std::string both = property_text(x, property(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING));
  const std::size_t end = both.find('\0');
  // Without a zero byte, the whole value is returned unchanged.
  if (end == std::string::npos) return both;
  std::string klass = both.substr(end + 1);
  if (const std::size_t zero = klass.find('\0'); zero != std::string::npos) klass.resize(zero);
  // For example, "firefox\0Firefox\0" gives "Firefox". An empty class falls back to the instance
  // name "firefox".
  return klass.empty() ? both.substr(0, end) : klass;
}

}  // namespace

std::vector<Monitor> list_monitors(const X11Connection& x) {
  const XcbApi& api = x.api();
  std::vector<Monitor> monitors;
  if (x.has_extension(api.randr_id)) {
    Reply<xcb_randr_get_monitors_reply_t> reply(
        api.randr_get_monitors_reply(x.get(), api.randr_get_monitors(x.get(), x.root(), 1), nullptr));
    if (reply) {
      for (xcb_randr_monitor_info_iterator_t it = api.randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
           api.randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        const Rect rect = clip_to_screen(x, info.x, info.y, info.width, info.height);
        // Monitors that lie entirely off the screen are skipped.
        if (rect.width == 0 || rect.height == 0) continue;
        // The RandR name atom becomes the monitor number used in its source id, and the atom's
        // text becomes its display name.
        monitors.push_back({info.name, atom_name(x, info.name), rect, info.primary != 0});
      }
    }
  }
  if (monitors.empty()) {
    // Without RandR, or when no monitor is on the screen, a single whole-screen entry numbered 0
    // is used, marked primary.
    monitors.push_back({0, "Screen", {0, 0, x.screen_width(), x.screen_height()}, true});
  }
  // Without a primary monitor set, the one at the screen's origin (where desktops put their
  // panels) stands in, else the first.
  if (std::none_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; })) {
    const auto origin =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.rect.x == 0 && m.rect.y == 0; });
    (origin != monitors.end() ? *origin : monitors.front()).primary = true;
  }
  return monitors;
}

std::optional<Rect> window_rect(const X11Connection& x, xcb_window_t window) {
  const XcbApi& api = x.api();
  const xcb_get_geometry_cookie_t geometry_cookie = api.get_geometry(x.get(), window);
  // Both requests are sent before either reply is awaited, so they share one round trip.
  const xcb_translate_coordinates_cookie_t origin_cookie = api.translate_coordinates(x.get(), window, x.root(), 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(api.get_geometry_reply(x.get(), geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(api.translate_coordinates_reply(x.get(), origin_cookie, nullptr));
  if (!geometry || !origin) return std::nullopt;
  // The position comes from translating the window's origin to root coordinates. The size is the
  // geometry's width and height, without the border.
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

bool window_hidden(const X11Connection& x, xcb_window_t window) {
  const XcbApi& api = x.api();
  Reply<xcb_get_window_attributes_reply_t> attributes(
      api.get_window_attributes_reply(x.get(), api.get_window_attributes(x.get(), window), nullptr));
  // Windows that are unmapped or not viewable, and windows whose attributes cannot be read, all
  // count as hidden.
  if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) return true;
  const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
  for (const std::uint32_t state : property_words(x, property(x, window, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM))) {
    if (state == hidden) return true;
  }
  return false;
}

std::vector<ClientWindow> list_client_windows(const X11Connection& x, const std::set<std::uint64_t>& excluded) {
  std::vector<ClientWindow> windows;
  // The process id is compared with _NET_WM_PID so this program's own windows are left out.
  const std::uint32_t own_pid = static_cast<std::uint32_t>(getpid());
  const xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
  for (const std::uint32_t window :
       property_words(x, property(x, x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW))) {
    if (excluded.contains(window)) continue;
    // Only one word of _NET_WM_PID is read. Windows that lack the property are kept.
    const std::vector<std::uint32_t> pid = property_words(x, property(x, window, pid_atom, XCB_ATOM_CARDINAL, 1));
    if (!pid.empty() && pid.front() == own_pid) continue;
    if (window_hidden(x, window)) continue;
    const std::optional<Rect> rect = window_rect(x, window);
    // Both sides must reach kMinListedWindowSide, so a 500x20 toolbar is dropped if the minimum is
    // larger than 20.
    if (!rect || rect->width < kMinListedWindowSide || rect->height < kMinListedWindowSide) continue;
    const std::string title = window_title(x, window);
    const std::string application = application_name(x, window);
    std::string name;
    // Application and title are joined, for example "Firefox: Home". Otherwise whichever one is
    // non-empty is used.
    if (!application.empty() && !title.empty())
      name = application + ": " + title;
    else
      name = application.empty() ? title : application;
    // Windows with neither a title nor a class have no usable name and are left out.
    if (name.empty()) continue;
    windows.push_back({window, std::move(name), *rect});
  }
  return windows;
}

std::vector<Source> list_sources(const X11Connection& x, const std::set<std::uint64_t>& excluded) {
  std::vector<Source> sources;
  for (const Monitor& monitor : list_monitors(x)) {
    sources.push_back({display_source_id(monitor.number), monitor.name, SourceKind::Display, monitor.rect.x,
                       monitor.rect.y, monitor.rect.width, monitor.rect.height, 1.0, monitor.primary});
  }
  for (const ClientWindow& window : list_client_windows(x, excluded)) {
    // Window sources are never marked primary; only one monitor carries that flag.
    sources.push_back({window_source_id(window.id), window.name, SourceKind::Window, window.rect.x, window.rect.y,
                       window.rect.width, window.rect.height, 1.0, false});
  }
  return sources;
}

}  // namespace tessorin::capture::x11
