/*
 * Finds the on-screen parts of excluded windows, so they can be told apart from what covers them.
 * Each excluded window is mapped to its top-level window (the root's child it sits under), which
 * top_levels_ caches; the top-level's outer rectangle then has every viewable top-level stacked
 * above it cut away with subtract_all(). Rectangles are in root coordinates, and several excluded
 * windows under one top-level count once.
 */
#include "window_cover.hpp"

#include <algorithm>

namespace tessorin::capture::linux_backend::x11 {
namespace {

struct TopLevel {
  xcb_window_t id;
  Rect rect;
  bool viewable;
};

// The root's children in stacking order, bottom first, with their outer rectangles.
std::vector<TopLevel> stacked_top_levels(const XcbConnection& x) {
  const X11Api& api = x11();
  auto tree = x.reply<xcb_query_tree_reply_t>(api.xcb_query_tree(x.get(), x.root()));
  if (!tree) return {};
  const xcb_window_t* children = api.xcb_query_tree_children(tree.get());
  const int count = api.xcb_query_tree_children_length(tree.get());
  // Every geometry and attributes request goes out before any reply is read.
  std::vector<xcb_get_geometry_cookie_t> geometry(count);
  std::vector<xcb_get_window_attributes_cookie_t> attributes(count);
  for (int i = 0; i < count; i++) {
    geometry[i] = api.xcb_get_geometry(x.get(), children[i]);
    attributes[i] = api.xcb_get_window_attributes(x.get(), children[i]);
  }
  std::vector<TopLevel> top_levels;
  top_levels.reserve(count);
  for (int i = 0; i < count; i++) {
    auto g = x.reply<xcb_get_geometry_reply_t>(geometry[i]);
    auto a = x.reply<xcb_get_window_attributes_reply_t>(attributes[i]);
    if (!g || !a) continue;
    // The border lies on both sides; g->x and g->y already mark the outer corner.
    const std::uint32_t border = 2u * g->border_width;
    top_levels.push_back({children[i],
                          {g->x, g->y, g->width + border, g->height + border},
                          a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT});
  }
  return top_levels;
}

}  // namespace

// Each cut splits each piece into at most four: full-width strips above and below it, then the
// pieces left and right within the cut's rows, so the pieces never overlap. Example: 0,0 100×100
// minus 25,25 50×50 gives 0,0 100×25; 0,75 100×25; 0,25 25×50; 75,25 25×50.
std::vector<Rect> subtract_all(const Rect& rect, const std::vector<Rect>& above) {
  std::vector<Rect> pieces{rect};
  for (const Rect& cut : above) {
    std::vector<Rect> next;
    for (const Rect& piece : pieces) {
      const std::int64_t left = piece.x, top = piece.y, right = left + piece.width, bottom = top + piece.height;
      const std::int64_t cut_left = std::max<std::int64_t>(left, cut.x);
      const std::int64_t cut_top = std::max<std::int64_t>(top, cut.y);
      const std::int64_t cut_right = std::min<std::int64_t>(right, std::int64_t{cut.x} + cut.width);
      const std::int64_t cut_bottom = std::min<std::int64_t>(bottom, std::int64_t{cut.y} + cut.height);
      // A cut that misses the piece leaves it whole.
      if (cut_left >= cut_right || cut_top >= cut_bottom) {
        next.push_back(piece);
        continue;
      }
      auto add = [&](std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b) {
        // Empty strips are dropped, e.g. nothing above when the cut reaches the piece's top.
        if (r > l && b > t) {
          next.push_back({static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::uint32_t>(r - l),
                          static_cast<std::uint32_t>(b - t)});
        }
      };
      add(left, top, right, cut_top);              // above the cut
      add(left, cut_bottom, right, bottom);        // below it
      add(left, cut_top, cut_left, cut_bottom);    // left of it
      add(cut_right, cut_top, right, cut_bottom);  // right of it
    }
    pieces = std::move(next);
  }
  return pieces;
}

xcb_window_t WindowCover::top_level_of(const XcbConnection& x, xcb_window_t window) {
  if (const auto known = top_levels_.find(window); known != top_levels_.end()) return known->second;
  const X11Api& api = x11();
  xcb_window_t current = window;
  // Walk up to the child of the root; a window that no longer exists has none.
  for (int depth = 0; depth < 64; depth++) {
    auto tree = x.reply<xcb_query_tree_reply_t>(api.xcb_query_tree(x.get(), current));
    if (!tree) return XCB_WINDOW_NONE;
    if (tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE) {
      top_levels_[window] = current;
      return current;
    }
    current = tree->parent;
  }
  return XCB_WINDOW_NONE;
}

std::vector<Rect> WindowCover::visible_parts(const XcbConnection& x, const std::set<std::uint64_t>& excluded) {
  std::vector<Rect> parts;
  if (excluded.empty()) return parts;
  const std::vector<TopLevel> stack = stacked_top_levels(x);
  auto position = [&](xcb_window_t id) {
    return std::find_if(stack.begin(), stack.end(), [&](const TopLevel& t) { return t.id == id; });
  };
  std::set<xcb_window_t> covered;
  for (const std::uint64_t id : excluded) {
    // Ids above 32 bits can't be X windows.
    if (id > 0xffffffffu) continue;
    const auto window = static_cast<xcb_window_t>(id);
    xcb_window_t top = top_level_of(x, window);
    auto at = position(top);
    if (at == stack.end()) {
      // Reparented since it was remembered (or never found): look again.
      top_levels_.erase(window);
      top = top_level_of(x, window);
      at = position(top);
    }
    // Windows that aren't viewable are skipped, and so is a top-level already counted for another
    // excluded window.
    if (at == stack.end() || !at->viewable || !covered.insert(top).second) continue;
    std::vector<Rect> above;
    // Later entries lie higher in the stack, so only they can cover this one.
    for (auto it = at + 1; it != stack.end(); ++it) {
      if (it->viewable) above.push_back(it->rect);
    }
    for (const Rect& piece : subtract_all(at->rect, above)) parts.push_back(piece);
  }
  return parts;
}

}  // namespace tessorin::capture::linux_backend::x11
