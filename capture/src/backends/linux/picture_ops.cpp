/*
 * Provides the pixel routines behind frame composition: opaque copying, box-filter downscaling,
 * black covers and cursor blending in BGRA and NV12. Every rectangle goes through clip first, so
 * callers may pass rectangles partly or wholly outside the frame. The NV12 routines widen
 * rectangles to even edges because each interleaved U/V pair serves a 2×2 block of luma.
 */
#include "picture_ops.hpp"

#include <algorithm>
#include <cstring>

#include "pixels.hpp"
#include "pixels_opaque.hpp"

namespace tessorin::capture::linux_backend {
namespace {

struct Clipped {
  std::uint32_t left, top, right, bottom;
  // Clipping can collapse a rectangle lying off one side onto the edge, giving right ≤ left, which
  // counts as empty.
  bool empty() const { return right <= left || bottom <= top; }
};

Clipped clip(PixelRect rect, std::uint32_t width, std::uint32_t height) {
  auto limit = [](std::int64_t v, std::uint32_t max) {
    // Negative values clamp to 0 and large ones to the frame's width or height. For example, {-5,
    // 10, 30, 2000} in a 20×1080 frame becomes {0, 10, 20, 1080}.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, max));
  };
  return {limit(rect.left, width), limit(rect.top, height), limit(rect.right, width), limit(rect.bottom, height)};
}

// Premultiplied source over an opaque destination pixel.
inline void blend_pixel(std::uint8_t* px, std::uint32_t argb) {
  const std::uint32_t alpha = argb >> 24;
  if (alpha == 0) return;
  const std::uint32_t keep = 255 - alpha;
  const std::uint32_t b = argb & 0xff, g = (argb >> 8) & 0xff, r = (argb >> 16) & 0xff;
  // With premultiplied colour the source is added as is and only the destination is scaled by 255
  // − alpha, rounded. For example, alpha 128, source b 100 and destination b 200 give 100 +
  // (200·127 + 127)/255 = 100 + 100 = 200. The min caps sums above 255.
  px[0] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, b + (px[0] * keep + 127) / 255));
  px[1] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, g + (px[1] * keep + 127) / 255));
  px[2] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255, r + (px[2] * keep + 127) / 255));
  // The destination is taken as opaque and stays opaque.
  px[3] = 255;
}

}  // namespace

void copy_opaque(PictureView source, std::uint8_t* bgra) {
  for (std::uint32_t y = 0; y < source.height; y++) {
    copy_opaque_bgra(source.row(y), bgra + std::size_t{y} * source.width * 4, source.width);
  }
}

void scale_down(PictureView source, std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || source.width == 0 || source.height == 0) return;
  // Source column span of every frame column: [starts[x], starts[x + 1]), never empty.
  std::vector<std::uint32_t> columns(width + 1);
  for (std::uint32_t x = 0; x <= width; x++) {
    // Column edges come from integer division. For example, 5 source columns into 2 frame columns
    // give edges 0, 2, 5, so the frame columns average 2 and 3 source columns.
    columns[x] = static_cast<std::uint32_t>(std::uint64_t{x} * source.width / width);
  }
  // There is one running sum per source column and colour channel; alpha is not summed because the
  // output alpha is always 255.
  std::vector<std::uint32_t> sums(std::size_t{source.width} * 3);
  for (std::uint32_t y = 0; y < height; y++) {
    const auto top = static_cast<std::uint32_t>(std::uint64_t{y} * source.height / height);
    // The max keeps at least one source row when the frame is taller than the source. For example,
    // a 5-row source into 10 rows gives row 0 the span 0..0, which is widened to 0..1.
    const std::uint32_t bottom =
        std::max(top + 1, static_cast<std::uint32_t>(std::uint64_t{y + 1} * source.height / height));
    // Column sums over the rows of this frame row, then box sums across the columns.
    std::fill(sums.begin(), sums.end(), 0);
    for (std::uint32_t sy = top; sy < bottom; sy++) {
      const std::uint8_t* row = source.row(sy);
      for (std::uint32_t sx = 0; sx < source.width; sx++) {
        sums[sx * 3] += row[sx * 4];
        sums[sx * 3 + 1] += row[sx * 4 + 1];
        sums[sx * 3 + 2] += row[sx * 4 + 2];
      }
    }
    std::uint8_t* out = bgra + std::size_t{y} * width * 4;
    for (std::uint32_t x = 0; x < width; x++) {
      const std::uint32_t left = columns[x];
      // The same guard applies to columns when the frame is wider than the source.
      const std::uint32_t right = std::max(left + 1, columns[x + 1]);
      std::uint64_t b = 0, g = 0, r = 0;
      for (std::uint32_t sx = left; sx < right; sx++) {
        b += sums[sx * 3];
        g += sums[sx * 3 + 1];
        r += sums[sx * 3 + 2];
      }
      // n is the number of source pixels averaged, and adding n/2 rounds to the nearest value.
      const std::uint64_t n = std::uint64_t{right - left} * (bottom - top);
      out[x * 4] = static_cast<std::uint8_t>((b + n / 2) / n);
      out[x * 4 + 1] = static_cast<std::uint8_t>((g + n / 2) / n);
      out[x * 4 + 2] = static_cast<std::uint8_t>((r + n / 2) / n);
      out[x * 4 + 3] = 255;
    }
  }
}

void fill_bgra(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, PixelRect rect) {
  const Clipped c = clip(rect, width, height);
  if (c.empty()) return;
  static constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};
  for (std::uint32_t y = c.top; y < c.bottom; y++) {
    std::uint8_t* row = bgra + (std::size_t{y} * width + c.left) * 4;
    for (std::uint32_t x = c.left; x < c.right; x++, row += 4) std::memcpy(row, kBlack, 4);
  }
}

void fill_nv12(std::uint8_t* nv12, std::uint32_t width, std::uint32_t height, PixelRect rect) {
  Clipped c = clip(rect, width, height);
  if (c.empty()) return;
  // Left and top are rounded down and right and bottom up to even values. For example, {3, 1, 7,
  // 4} becomes {2, 0, 8, 4}.
  c.left &= ~1u;
  c.top &= ~1u;
  // The min keeps the widened edge inside a frame of odd width or height.
  c.right = std::min(width, (c.right + 1) & ~1u);
  c.bottom = std::min(height, (c.bottom + 1) & ~1u);
  for (std::uint32_t y = c.top; y < c.bottom; y++)
    std::memset(nv12 + std::size_t{y} * width + c.left, 16, c.right - c.left);
  const std::size_t chroma_width = (width + 1) / 2;
  std::uint8_t* chroma = nv12 + std::size_t{width} * height;
  // The chroma plane follows the luma plane and interleaves U and V. Each chroma row is
  // chroma_width pairs, and an even luma column is also the byte offset of its pair.
  for (std::uint32_t cy = c.top / 2; cy < (c.bottom + 1) / 2; cy++) {
    std::memset(chroma + cy * chroma_width * 2 + c.left, 128, ((c.right + 1) / 2 - c.left / 2) * 2);
  }
}

void draw_cursor_bgra(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, const CursorImage& cursor,
                      std::int64_t left, std::int64_t top) {
  const Clipped c = clip({left, top, left + cursor.width, top + cursor.height}, width, height);
  for (std::uint32_t y = c.top; y < c.bottom; y++) {
    for (std::uint32_t x = c.left; x < c.right; x++) {
      // top and left are signed, so the cursor's row and column are taken in 64 bits before
      // indexing argb.
      const std::uint32_t argb = cursor.argb[static_cast<std::size_t>((y - top) * cursor.width + (x - left))];
      blend_pixel(bgra + (std::size_t{y} * width + x) * 4, argb);
    }
  }
}

void draw_cursor_nv12(std::uint8_t* nv12, PictureView source, const CursorImage& cursor, std::int64_t left,
                      std::int64_t top) {
  Clipped c = clip({left, top, left + cursor.width, top + cursor.height}, source.width, source.height);
  if (c.empty()) return;
  c.left &= ~1u;
  c.top &= ~1u;
  c.right = std::min(source.width, (c.right + 1) & ~1u);
  c.bottom = std::min(source.height, (c.bottom + 1) & ~1u);
  const std::uint32_t block_width = c.right - c.left;
  const std::uint32_t block_height = c.bottom - c.top;
  // The block is taken from the source picture, not the NV12 frame, so its conversion starts from
  // the original pixels.
  std::vector<std::uint8_t> block(std::size_t{block_width} * block_height * 4);
  for (std::uint32_t y = 0; y < block_height; y++) {
    std::memcpy(block.data() + std::size_t{y} * block_width * 4, source.row(c.top + y) + std::size_t{c.left} * 4,
                std::size_t{block_width} * 4);
  }
  // The cursor position is made relative to the block, which may cut it at the frame edges.
  draw_cursor_bgra(block.data(), block_width, block_height, cursor, left - c.left, top - c.top);
  const std::optional<ByteBuffer> converted = bgra_to_nv12(block.data(), block.size(), block_width, block_height);
  // If the conversion fails, the frame keeps its pixels without the cursor.
  if (!converted) return;
  const std::uint8_t* patch = converted->data();
  for (std::uint32_t y = 0; y < block_height; y++) {
    std::memcpy(nv12 + std::size_t{c.top + y} * source.width + c.left, patch + std::size_t{y} * block_width,
                block_width);
  }
  const std::size_t chroma_width = (source.width + 1) / 2;
  const std::size_t patch_chroma_width = (block_width + 1) / 2;
  const std::uint8_t* patch_chroma = patch + std::size_t{block_width} * block_height;
  std::uint8_t* chroma = nv12 + std::size_t{source.width} * source.height;
  // Each chroma row of the patch goes to row c.top/2 + cy of the frame, at byte offset c.left as
  // in fill_nv12.
  for (std::uint32_t cy = 0; cy < (block_height + 1) / 2; cy++) {
    std::memcpy(chroma + (c.top / 2 + cy) * chroma_width * 2 + c.left, patch_chroma + cy * patch_chroma_width * 2,
                patch_chroma_width * 2);
  }
}

}  // namespace tessorin::capture::linux_backend
