/*
 * Builds a frame from a grabbed picture in the frame's size and format, with the cursor and covers
 * painted on. compose has a direct path for a same-size packed picture going to NV12: it is
 * converted straight into the output and then patched for the cursor and covers. Every other case
 * is made in BGRA, in the output itself or, for NV12, in the scaled_ scratch buffer. That BGRA
 * image is copied or scaled, drawn over, then converted if needed. fits_in_place and
 * compose_in_place let a caller skip the copy for a same-size BGRA frame.
 */
#include "frame_composer.hpp"

#include <cmath>
#include <utility>

#include "picture_scaler.hpp"
#include "pixels_opaque.hpp"

namespace tessorin::capture::linux_backend {

Frame composed_frame(ByteBuffer pixels, const Composition& composition, double timestamp_us, std::uint32_t sequence) {
  Frame frame;
  frame.pixels = std::move(pixels);
  frame.timestamp_us = timestamp_us;
  frame.width = composition.frame.width;
  frame.height = composition.frame.height;
  frame.sequence = sequence;
  frame.format = composition.format;
  return frame;
}

Result<ByteBuffer, std::string> FrameComposer::compose(PictureView picture, const Composition& composition) {
  const FrameSize frame = composition.frame;
  ByteBuffer pixels = ByteBuffer::allocate(frame_byte_size(frame.width, frame.height, composition.format));
  // An empty buffer from allocate means out of memory, and the string becomes the Result's
  // failure.
  if (pixels.empty()) return std::string("There is no memory left for frames.");
  const bool same_size = frame.width == picture.width && frame.height == picture.height;
  // These are the factors from picture to frame pixels. For example, a 1920-wide picture in a
  // 1280-wide frame gives sx ≈ 0.667, so picture x 300 lands on frame x 200.
  const double sx = double(frame.width) / picture.width;
  const double sy = double(frame.height) / picture.height;
  // Picture rectangle to frame pixels, rounded outwards so a cover never shrinks.
  auto to_frame = [&](const PixelRect& r) {
    // For example, with sx 0.5 a cover spanning 1..5 becomes floor(0.5) = 0 to ceil(2.5) = 3.
    return PixelRect{
        static_cast<std::int64_t>(std::floor(r.left * sx)), static_cast<std::int64_t>(std::floor(r.top * sy)),
        static_cast<std::int64_t>(std::ceil(r.right * sx)), static_cast<std::int64_t>(std::ceil(r.bottom * sy))};
  };
  // The cursor keeps its own size; its hotspot goes on the pointer's frame pixel.
  std::optional<std::pair<std::int64_t, std::int64_t>> cursor_at;
  const CursorImage* cursor = composition.pointer ? composition.pointer->image : nullptr;
  if (cursor != nullptr && !cursor->argb.empty()) {
    // Only the pointer position is scaled; the hotspot is subtracted unscaled because the cursor
    // image is drawn at its own size.
    cursor_at = std::make_pair(
        static_cast<std::int64_t>(std::floor(composition.pointer->x * sx)) - std::int64_t{cursor->hot_x},
        static_cast<std::int64_t>(std::floor(composition.pointer->y * sy)) - std::int64_t{cursor->hot_y});
  }
  // At the same size, picture pixels are frame pixels, so the cursor and covers are used without
  // to_frame.
  if (same_size && picture.is_packed() && composition.format == PixelFormat::Nv12) {
    bgra_to_nv12_into(picture.pixels, std::size_t{picture.width} * picture.height * 4, picture.width, picture.height,
                      pixels.data(), pixels.size());
    if (cursor_at) draw_cursor_nv12(pixels.data(), picture, *cursor, cursor_at->first, cursor_at->second);
    for (const PixelRect& cover : composition.covers) fill_nv12(pixels.data(), frame.width, frame.height, cover);
    return pixels;
  }
  std::uint8_t* bgra = pixels.data();
  if (composition.format == PixelFormat::Nv12) {
    // scaled_ keeps its capacity between frames; resize allocates again only when a frame needs
    // more than it has held before.
    scaled_.resize(std::size_t{frame.width} * frame.height * 4);
    bgra = scaled_.data();
  }
  // Even at the same size the picture is copied rather than handed on, since its fourth byte must
  // become 255 and its rows may be strided.
  if (same_size)
    copy_opaque(picture, bgra);
  else
    scale_picture(picture, bgra, frame.width, frame.height);
  if (cursor_at) draw_cursor_bgra(bgra, frame.width, frame.height, *cursor, cursor_at->first, cursor_at->second);
  for (const PixelRect& cover : composition.covers) fill_bgra(bgra, frame.width, frame.height, to_frame(cover));
  if (composition.format == PixelFormat::Nv12) {
    bgra_to_nv12_into(bgra, scaled_.size(), frame.width, frame.height, pixels.data(), pixels.size());
  }
  return pixels;
}

bool FrameComposer::fits_in_place(PictureView picture, const Composition& composition) {
  return composition.format == PixelFormat::Bgra && picture.is_packed() && picture.width == composition.frame.width &&
         picture.height == composition.frame.height;
}

bool FrameComposer::compose_in_place(std::uint8_t* pixels, const Composition& composition, bool opaque) {
  const FrameSize frame = composition.frame;
  // Source and destination are the same buffer, so alpha is forced in place.
  if (!opaque) copy_opaque_bgra(pixels, pixels, std::size_t{frame.width} * frame.height);
  bool drawn = false;
  const CursorImage* cursor = composition.pointer ? composition.pointer->image : nullptr;
  if (cursor != nullptr && !cursor->argb.empty()) {
    const std::int64_t left = composition.pointer->x - std::int64_t{cursor->hot_x};
    const std::int64_t top = composition.pointer->y - std::int64_t{cursor->hot_y};
    draw_cursor_bgra(pixels, frame.width, frame.height, *cursor, left, top);
    // The cursor counts as drawn only when its rectangle overlaps the frame; a cursor wholly
    // outside leaves the picture untouched.
    drawn = left < std::int64_t{frame.width} && top < std::int64_t{frame.height} &&
            left + std::int64_t{cursor->width} > 0 && top + std::int64_t{cursor->height} > 0;
  }
  for (const PixelRect& cover : composition.covers) {
    fill_bgra(pixels, frame.width, frame.height, cover);
    drawn = true;
  }
  return drawn;
}

}  // namespace tessorin::capture::linux_backend
