/*
 * Computes the scalar BGRA to NV12 bytes that every vector kernel must match. luma_span weighs
 * each pixel on its own. chroma_span averages the pixels of each 2 × 2 block that lie inside the
 * picture and weighs those means into an interleaved Cb, Cr pair.
 */
#include "pixels_nv12_reference.hpp"
#include "pixels_nv12_coefficients.hpp"

#include <algorithm>

namespace tessorin::nv12 {
namespace {

std::uint8_t luma_of(const std::uint8_t* pixel) {
  const int sum = kLumaBlue * pixel[0] + kLumaGreen * pixel[1] + kLumaRed * pixel[2] + kRounding;
  // At most (879 × 255 + 512) >> 10 = 219, so the result never leaves 16..235.
  return static_cast<std::uint8_t>((sum >> kShift) + kLumaFloor);
}

// `c` is Cb or Cr after the shift but before the offset of 128; the clamp holds the result to the
// limited range of 16..240.
std::uint8_t chroma_byte(int c) { return static_cast<std::uint8_t>(std::clamp(c + kChromaOffset, 16, 240)); }

}  // namespace

void luma_span(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t begin, std::size_t end) {
  for (std::size_t x = begin; x < end; ++x) luma[x] = luma_of(bgra + x * 4);
}

// `>>` on a negative int is an arithmetic shift (floor), as the coefficients assume.
void chroma_span(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::size_t cx_begin,
                 std::uint8_t* chroma) {
  const std::uint8_t* rows[2] = {top, bottom};
  // A null `bottom` makes every block a single row, so a block holds one or two pixels.
  const int row_count = bottom == nullptr ? 1 : 2;
  for (std::size_t x0 = 2 * cx_begin; x0 < width; x0 += 2) {
    // Cuts the last block of an odd width to one column: for width 5 the blocks start at 0, 2 and
    // 4, and the last covers x = 4 only.
    const std::size_t x_end = std::min<std::size_t>(x0 + 2, width);
    int blue = 0;
    int green = 0;
    int red = 0;
    for (int r = 0; r < row_count; ++r) {
      for (std::size_t x = x0; x < x_end; ++x) {
        const std::uint8_t* pixel = rows[r] + x * 4;
        blue += pixel[0];
        green += pixel[1];
        red += pixel[2];
      }
    }
    // `count` is 1, 2 or 4, and the division truncates: blue sums of 1021 over four pixels give
    // 255.
    const int count = row_count * static_cast<int>(x_end - x0);
    const int b = blue / count;
    const int g = green / count;
    const int r = red / count;
    // Block column cx starts at pixel x0 = 2cx, so its Cb lands at chroma[2cx] and its Cr at
    // chroma[2cx + 1].
    chroma[x0] = chroma_byte((kCbBlue * b + kCbGreen * g + kCbRed * r + kRounding) >> kShift);
    chroma[x0 + 1] = chroma_byte((kCrBlue * b + kCrGreen * g + kCrRed * r + kRounding) >> kShift);
  }
}

}  // namespace tessorin::nv12
