/*
 * Packs a locked pixel buffer into a new contiguous buffer, one plane after another. It checks the
 * format, plane count, size and readability of every plane before it reads any byte. copy_rows
 * then drops the padding from each row.
 */
#include "picture_copy.hpp"

#include <cstring>
#include <limits>

#include "port/stream_configuration.hpp"

namespace tessorin::capture::sck {
namespace {

// Copies the plane's rows without their padding to out; returns the end.
std::uint8_t* copy_rows(const PictureView& plane, std::uint8_t* out) {
  // Each row is copied at its own length, and out advances by that length rather than by the
  // stride, so the rows end up back to back.
  for (std::uint32_t row = 0; row < plane.height; ++row) {
    std::memcpy(out, plane.row(row), plane.row_bytes());
    out += plane.row_bytes();
  }
  return out;
}

}  // namespace

std::optional<ByteBuffer> copy_locked_picture(const ImageBuffer& image, PixelFormat format) {
  const std::size_t width = image.width();
  const std::size_t height = image.height();
  const std::uint32_t expected_format = format == PixelFormat::Nv12 ? kPixelFormatYuv420VideoRange : kPixelFormatBgra;
  // A packed BGRA buffer reports zero planes, and NV12 needs exactly the two planes, luma and
  // chroma.
  const std::size_t expected_planes = format == PixelFormat::Nv12 ? 2 : 0;
  if (image.pixel_format() != expected_format || image.plane_count() != expected_planes) return std::nullopt;
  if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;  // no frame is that large; the sizes below would wrap
  }

  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  PictureView planes[2]{};
  std::size_t plane_count = 1;
  if (format == PixelFormat::Bgra) {
    planes[0] = {image.base_address(), w, h, image.bytes_per_row(), 4};
  } else {
    // Luma one byte a pixel; chroma one U, V pair per 2 × 2 block.
    planes[0] = {image.base_address_of_plane(0), w, h, image.bytes_per_row_of_plane(0), 1};
    // Odd sizes round up: a 5 × 3 picture has a 3 × 2 chroma plane (5 − 2, 3 − 1), with 2 bytes
    // per entry.
    planes[1] = {image.base_address_of_plane(1), w - w / 2, h - h / 2, image.bytes_per_row_of_plane(1), 2};
    plane_count = 2;
  }
  for (std::size_t p = 0; p < plane_count; ++p) {
    if (!planes[p].readable()) return std::nullopt;
  }

  const std::size_t size = frame_byte_size(w, h, format);
  ByteBuffer pixels = ByteBuffer::allocate(size);
  // A buffer of any other size means the allocation failed, and then nothing is returned.
  if (pixels.size() != size) return std::nullopt;
  std::uint8_t* out = pixels.data();
  // Luma comes first, then chroma, each starting where the previous plane ended.
  for (std::size_t p = 0; p < plane_count; ++p) out = copy_rows(planes[p], out);
  return pixels;
}

}  // namespace tessorin::capture::sck
