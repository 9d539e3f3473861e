/*
 * Builds the list of capturable sources: RandR monitors (or the whole screen) and the window
 * manager's client windows, filtered and named. Requests are sent in batches before any reply is
 * read, so one round trip serves many windows, and ask_client_list() is sent first so its reply
 * travels while the monitors are read. Atoms looked up with x.atom() are first interned through
 * intern_listing_atoms(), which window_hidden() and ask_client_list() call before anything else.
 * window_rect() and window_hidden() reuse the same geometry and state questions for a single
 * window.
 */
#include "source_listing.hpp"

#include <unistd.h>

#include <algorithm>

#include "source_ids.hpp"
#include "window_names.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

// Enough of a text property for a name of kMaxNameBytes, in 32-bit words.
constexpr std::uint32_t kNameWords = kMaxNameBytes / 4 + 1;

// Intersects the rectangle with the screen using 64-bit arithmetic, so rx + width can't overflow.
// Example: x = -100, width 1920 on a screen 1920 wide gives left 0, right 1820, width 1820. With
// no overlap the result keeps the clamped corner but has zero size.
Rect clip_to(std::uint32_t screen_width, std::uint32_t screen_height, std::int32_t rx, std::int32_t ry,
             std::uint32_t width, std::uint32_t height) {
  const std::int64_t left = std::max<std::int64_t>(rx, 0);
  const std::int64_t top = std::max<std::int64_t>(ry, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{rx} + width, screen_width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{ry} + height, screen_height);
  if (right <= left || bottom <= top) return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), 0, 0};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::uint32_t>(right - left),
          static_cast<std::uint32_t>(bottom - top)};
}

xcb_get_property_cookie_t ask_property(const XcbConnection& x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                       std::uint32_t max_words) {
  // Without deleting the property, asks for at most max_words 32-bit words from offset 0; a longer
  // value comes back cut short.
  return x11().xcb_get_property(x.get(), 0, window, name, type, 0, max_words);
}

std::string_view property_bytes(const Reply<xcb_get_property_reply_t>& reply) {
  // An absent property or one of another format (16 or 32) yields empty bytes rather than misread
  // data.
  if (!reply || reply->format != 8) return {};
  return {static_cast<const char*>(x11().xcb_get_property_value(reply.get())),
          static_cast<std::size_t>(x11().xcb_get_property_value_length(reply.get()))};
}

std::vector<std::uint32_t> property_words(const Reply<xcb_get_property_reply_t>& reply) {
  if (!reply || reply->format != 32) return {};
  const auto* words = static_cast<const std::uint32_t*>(x11().xcb_get_property_value(reply.get()));
  // The value length is in bytes, so dividing by 4 gives the word count.
  const int count = x11().xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(words, words + count);
}

// A text property decoded by its type: UTF8_STRING as UTF-8, anything else (STRING, and the
// Latin-1 start of COMPOUND_TEXT) as Latin-1.
std::string property_text(const XcbConnection& x, const Reply<xcb_get_property_reply_t>& reply) {
  if (!reply) return {};
  const TextEncoding encoding = reply->type == x.atom("UTF8_STRING") ? TextEncoding::Utf8 : TextEncoding::Latin1;
  return name_text(property_bytes(reply), encoding);
}

// WM_CLASS holds the instance name and then the class name, each ending in a zero byte.
std::string application_name(const Reply<xcb_get_property_reply_t>& reply) {
  // Example: "xterm\0XTerm\0" gives "XTerm"; an empty class falls back to the instance name
  // "xterm", and a value with no zero byte is taken whole.
  const std::string_view both = property_bytes(reply);
  const std::size_t end = both.find('\0');
  if (end == std::string_view::npos) return name_text(both, TextEncoding::Latin1);
  std::string_view klass = both.substr(end + 1);
  if (const std::size_t zero = klass.find('\0'); zero != std::string_view::npos) klass = klass.substr(0, zero);
  return name_text(klass.empty() ? both.substr(0, end) : klass, TextEncoding::Latin1);
}

// The requests about one window, sent before any reply is read.
struct WindowQuestions {
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_property_cookie_t state;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
};

// All four requests are only queued here; answers() reads the replies. Translating (0, 0) to the
// root gives the window's origin in root coordinates.
WindowQuestions ask_about(const XcbConnection& x, xcb_window_t window) {
  const X11Api& api = x11();
  return {api.xcb_get_window_attributes(x.get(), window),
          ask_property(x, window, x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 64), api.xcb_get_geometry(x.get(), window),
          api.xcb_translate_coordinates(x.get(), window, x.root(), 0, 0)};
}

struct WindowAnswers {
  bool hidden = true;
  std::optional<Rect> rect;
};

WindowAnswers answers(const XcbConnection& x, const WindowQuestions& asked) {
  WindowAnswers answers;
  auto attributes = x.reply<xcb_get_window_attributes_reply_t>(asked.attributes);
  auto state = x.reply<xcb_get_property_reply_t>(asked.state);
  auto geometry = x.reply<xcb_get_geometry_reply_t>(asked.geometry);
  auto origin = x.reply<xcb_translate_coordinates_reply_t>(asked.origin);
  // A position is reported only when both the geometry and the origin came back.
  if (geometry && origin) answers.rect = Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
  answers.hidden = !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE;
  const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
  // A missing attributes reply, a non-viewable map state, or _NET_WM_STATE_HIDDEN in the state
  // list each make the window count as hidden.
  for (const std::uint32_t s : property_words(state)) answers.hidden = answers.hidden || s == hidden;
  return answers;
}

void intern_listing_atoms(const XcbConnection& x) {
  x.intern({"_NET_CLIENT_LIST", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"});
}

}  // namespace

std::vector<Monitor> list_monitors(const XcbConnection& x) {
  const X11Api& api = x11();
  // The screen's size now (RandR may have changed it since the connection was made) and the
  // monitors, asked together.
  const xcb_get_geometry_cookie_t root_cookie = api.xcb_get_geometry(x.get(), x.root());
  // GetMonitors is only sent when RandR is present; passing 1 asks for active monitors only.
  const bool randr = x.has_extension(api.xcb_randr_id);
  xcb_randr_get_monitors_cookie_t monitors_cookie{};
  if (randr) monitors_cookie = api.xcb_randr_get_monitors(x.get(), x.root(), 1);
  // The connection-time size is the fallback when the root's geometry reply fails.
  ScreenSize screen{x.screen().width_in_pixels, x.screen().height_in_pixels};
  if (auto root = x.reply<xcb_get_geometry_reply_t>(root_cookie)) screen = {root->width, root->height};

  std::vector<Monitor> monitors;
  if (auto reply = randr ? x.reply<xcb_randr_get_monitors_reply_t>(monitors_cookie) : nullptr) {
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (xcb_randr_monitor_info_iterator_t it = api.xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
         api.xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t& info = *it.data;
      const Rect rect = clip_to(screen.width, screen.height, info.x, info.y, info.width, info.height);
      // Monitors entirely off the clipped screen are dropped. The name request is pushed together
      // with the monitor, so names[i] stays aligned with monitors[i].
      if (rect.width == 0 || rect.height == 0) continue;
      monitors.push_back({info.name, {}, rect, info.primary != 0});
      names.push_back(api.xcb_get_atom_name(x.get(), info.name));
    }
    for (std::size_t i = 0; i < names.size(); i++) {
      // A monitor whose name reply fails keeps an empty name.
      if (auto name = x.reply<xcb_get_atom_name_reply_t>(names[i])) {
        monitors[i].name = name_text({api.xcb_get_atom_name_name(name.get()),
                                      static_cast<std::size_t>(api.xcb_get_atom_name_name_length(name.get()))},
                                     TextEncoding::Latin1);
      }
    }
  }
  // Also used when RandR reports no monitors or every one clipped to nothing.
  if (monitors.empty()) monitors.push_back({0, "Screen", {0, 0, screen.width, screen.height}, true});
  // Without a primary monitor set, the one at the screen's origin (where desktops put their
  // panels) stands in, else the first.
  if (std::none_of(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; })) {
    const auto origin =
        std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.rect.x == 0 && m.rect.y == 0; });
    (origin != monitors.end() ? *origin : monitors.front()).primary = true;
  }
  return monitors;
}

// Both requests are sent before either reply is read, costing one round trip; the position is that
// of the window's (0, 0) on the root.
std::optional<Rect> window_rect(const XcbConnection& x, xcb_window_t window) {
  const X11Api& api = x11();
  const xcb_get_geometry_cookie_t geometry_cookie = api.xcb_get_geometry(x.get(), window);
  const xcb_translate_coordinates_cookie_t origin_cookie =
      api.xcb_translate_coordinates(x.get(), window, x.root(), 0, 0);
  auto geometry = x.reply<xcb_get_geometry_reply_t>(geometry_cookie);
  auto origin = x.reply<xcb_translate_coordinates_reply_t>(origin_cookie);
  if (!geometry || !origin) return std::nullopt;
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

bool window_hidden(const XcbConnection& x, xcb_window_t window) {
  // answers() looks up the _NET_WM_STATE atoms, so they are interned first.
  intern_listing_atoms(x);
  return answers(x, ask_about(x, window)).hidden;
}

namespace {

xcb_get_property_cookie_t ask_client_list(const XcbConnection& x) {
  intern_listing_atoms(x);
  // Up to 65536 window ids (1 << 16 words).
  return ask_property(x, x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1u << 16);
}

// The client windows named in the reply to `client_list` (ask_client_list()).
std::vector<ClientWindow> client_windows(const XcbConnection& x, const std::set<std::uint64_t>& excluded,
                                         xcb_get_property_cookie_t client_list) {
  const X11Api& api = x11();
  const std::uint32_t own_pid = static_cast<std::uint32_t>(getpid());
  // Empty when the root has no _NET_CLIENT_LIST, that is, when no window manager publishes one.
  const std::vector<std::uint32_t> clients = property_words(x.reply<xcb_get_property_reply_t>(client_list));

  // Every question about every window first, then the answers: one round trip for them all.
  // WM_NAME, the older title, is asked only of windows without _NET_WM_NAME, in a second batch.
  struct Asked {
    xcb_window_t window;
    xcb_get_property_cookie_t pid;
    WindowQuestions about;
    xcb_get_property_cookie_t net_name;
    xcb_get_property_cookie_t klass;
  };
  std::vector<Asked> asked;
  asked.reserve(clients.size());
  const xcb_atom_t pid_atom = x.atom("_NET_WM_PID");
  const xcb_atom_t name_atom = x.atom("_NET_WM_NAME");
  const xcb_atom_t utf8 = x.atom("UTF8_STRING");
  for (const std::uint32_t window : clients) {
    // Membership is checked against the 64-bit set.
    if (excluded.contains(window)) continue;
    asked.push_back({window, ask_property(x, window, pid_atom, XCB_ATOM_CARDINAL, 1), ask_about(x, window),
                     ask_property(x, window, name_atom, utf8, kNameWords),
                     ask_property(x, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, kNameWords)});
  }
  // Sends the whole batch before blocking on the first reply.
  api.xcb_flush(x.get());

  struct Listed {
    xcb_window_t window;
    Rect rect;
    std::string title;
    std::string application;
    xcb_get_property_cookie_t wm_name{};
  };
  std::vector<Listed> listed;
  for (const Asked& a : asked) {
    // All of a window's replies are taken before any check below can skip it, so none of its
    // cookies is left unread.
    const std::vector<std::uint32_t> pid = property_words(x.reply<xcb_get_property_reply_t>(a.pid));
    const WindowAnswers about = answers(x, a.about);
    auto net_name = x.reply<xcb_get_property_reply_t>(a.net_name);
    auto klass = x.reply<xcb_get_property_reply_t>(a.klass);
    // _NET_WM_PID equal to this process's pid marks its own windows.
    if (!pid.empty() && pid.front() == own_pid) continue;
    if (about.hidden) continue;
    if (!about.rect || about.rect->width < kMinListedWindowSide || about.rect->height < kMinListedWindowSide) continue;
    listed.push_back({a.window, *about.rect, property_text(x, net_name), application_name(klass)});
    if (listed.back().title.empty()) {
      // Only windows still without a title get a WM_NAME request, with any type accepted; these
      // replies are read in the next loop.
      listed.back().wm_name = ask_property(x, a.window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, kNameWords);
    }
  }

  std::vector<ClientWindow> windows;
  for (Listed& l : listed) {
    // wm_name was set exactly for the entries whose title was empty, so only real cookies are read
    // here.
    if (l.title.empty()) l.title = property_text(x, x.reply<xcb_get_property_reply_t>(l.wm_name));
    std::string name;
    // Example: application "XTerm" and title "bash" give "XTerm: bash"; with one of them empty the
    // other is used alone, and a window with neither is dropped below.
    if (!l.application.empty() && !l.title.empty())
      name = name_text(l.application + ": " + l.title, TextEncoding::Utf8);
    else
      name = l.application.empty() ? l.title : l.application;
    if (name.empty()) continue;
    windows.push_back({l.window, std::move(name), l.rect});
  }
  return windows;
}

}  // namespace

std::vector<ClientWindow> list_client_windows(const XcbConnection& x, const std::set<std::uint64_t>& excluded) {
  return client_windows(x, excluded, ask_client_list(x));
}

std::vector<Source> list_sources(const XcbConnection& x, const std::set<std::uint64_t>& excluded) {
  // The client list is on its way while the monitors are read.
  const xcb_get_property_cookie_t client_list = ask_client_list(x);
  std::vector<Source> sources;
  for (const Monitor& monitor : list_monitors(x)) {
    // Displays carry their primary flag; windows are never primary.
    sources.push_back({display_source_id(monitor.number), monitor.name, SourceKind::Display, monitor.rect.x,
                       monitor.rect.y, monitor.rect.width, monitor.rect.height, 1.0, monitor.primary});
  }
  for (const ClientWindow& window : client_windows(x, excluded, client_list)) {
    sources.push_back({window_source_id(window.id), window.name, SourceKind::Window, window.rect.x, window.rect.y,
                       window.rect.width, window.rect.height, 1.0, false});
  }
  return sources;
}

}  // namespace tessorin::capture::linux_backend::x11
