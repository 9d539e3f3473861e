#pragma once

#include <cstddef>
#include <cstdint>

namespace tessorin {

// A rectangle on a screen, in pixels.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle of a picture by its edges, in the picture's pixels; may reach past its edges.
struct PixelRect {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;   // exclusive
  std::int64_t bottom;  // exclusive
};

// A picture (or one plane of one) someone else owns: `height` rows of `width` pixels of
// `pixel_bytes` bytes, each row starting `stride` bytes after the one above it (libyuv's
// convention), so rows may carry padding.
struct PictureView {
  const std::uint8_t* pixels = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::uint32_t pixel_bytes = 4;

  // A picture whose rows follow each other without padding.
  static PictureView packed(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                            std::uint32_t pixel_bytes = 4) {
    return {pixels, width, height, std::size_t{width} * pixel_bytes, pixel_bytes};
  }
  std::size_t row_bytes() const { return std::size_t{width} * pixel_bytes; }
  bool is_packed() const { return stride == row_bytes(); }
  // There are pixels to read and the rows do not overlap.
  bool readable() const { return pixels != nullptr && stride >= row_bytes(); }
  const std::uint8_t* row(std::uint32_t y) const { return pixels + y * stride; }
};

}  // namespace tessorin
