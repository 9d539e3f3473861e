#pragma once

#include <memory>

#include "picture_geometry.hpp"
#include "shm_segment.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// Grabs of the root drawn by Render into a shared pixmap over a segment. The root's x8r8g8b8
// pixels land as a8r8g8b8 with every alpha 255, so a BGRA frame needs no pass of ours over its
// pixels; the server's copy costs what a ShmGetImage costs.
class OpaqueRootGrab {
 public:
  // Nothing when the server lacks Render or its formats for the root and for 32-bit ARGB.
  static std::unique_ptr<OpaqueRootGrab> create(const XcbConnection& x);
  ~OpaqueRootGrab();
  OpaqueRootGrab(const OpaqueRootGrab&) = delete;
  OpaqueRootGrab& operator=(const OpaqueRootGrab&) = delete;

  // Draws `rect` of the root into the segment as packed pixels. False when the segment can't
  // take a shared pixmap, or the rectangle leaves the screen (as a ShmGetImage would fail).
  bool grab(ShmSegment& segment, const Rect& rect);

 private:
  OpaqueRootGrab(const XcbConnection& x, xcb_render_picture_t root, xcb_render_pictformat_t argb)
      : x_(x), root_(root), argb_(argb) {}
  const XcbConnection& x_;
  const xcb_render_picture_t root_;
  const xcb_render_pictformat_t argb_;
};

}  // namespace tessorin::capture::linux_backend::x11
