#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "source_listing.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// `rect` less every rectangle of `above`, as non-overlapping rectangles.
std::vector<Rect> subtract_all(const Rect& rect, const std::vector<Rect>& above);

// Works out, for a display stream, which parts of the screen show excluded windows. X11 cannot
// leave a window out of a picture, so the stream paints these parts over instead.
class WindowCover {
 public:
  // The visible part of each excluded window that is mapped: the outer rectangle of its
  // top-level window (frame and decorations included) less the top-level windows stacked above
  // it, in root coordinates. The caller holds the server grabbed so the answer is still true
  // when it reads the screen.
  std::vector<Rect> visible_parts(const XcbConnection& x, const std::set<std::uint64_t>& excluded);

 private:
  // The child of the root that holds the window (the window manager's frame), remembered until
  // that top-level is gone.
  xcb_window_t top_level_of(const XcbConnection& x, xcb_window_t window);
  std::map<xcb_window_t, xcb_window_t> top_levels_;
};

}  // namespace tessorin::capture::linux_backend::x11
