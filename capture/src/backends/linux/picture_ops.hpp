#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture_geometry.hpp"

namespace tessorin::capture::linux_backend {

// Sources are BGRX pictures with any stride; frames written are packed.

// Copies a BGRX picture into a BGRA frame of the same size, alpha set to 255: X leaves the fourth
// byte undefined.
void copy_opaque(PictureView source, std::uint8_t* bgra);

// Scales a picture down to width × height by averaging the source pixels each frame pixel covers
// (a box filter); alpha comes out 255.
void scale_down(PictureView source, std::uint8_t* bgra, std::uint32_t width, std::uint32_t height);

// Fills `rect` (clipped to the frame) with opaque black.
void fill_bgra(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, PixelRect rect);
// Fills `rect`, widened to even edges so no chroma sample mixes it with its neighbours, with
// black (luma 16, chroma 128).
void fill_nv12(std::uint8_t* nv12, std::uint32_t width, std::uint32_t height, PixelRect rect);

// A cursor picture: premultiplied ARGB words (alpha in the top byte), as XFixes gives it.
struct CursorImage {
  std::vector<std::uint32_t> argb;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t hot_x = 0;
  std::uint32_t hot_y = 0;
  std::uint32_t serial = 0;
};

// Blends the cursor over a BGRA frame with its top-left corner at (left, top).
void draw_cursor_bgra(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, const CursorImage& cursor,
                      std::int64_t left, std::int64_t top);

// Blends the cursor over an NV12 frame converted from `source` (the same size): the block the
// cursor touches, widened to even edges, is taken again from the source, the cursor drawn on it
// and the block converted in place, so the rest of the frame is not converted twice.
void draw_cursor_nv12(std::uint8_t* nv12, PictureView source, const CursorImage& cursor, std::int64_t left,
                      std::int64_t top);

}  // namespace tessorin::capture::linux_backend
