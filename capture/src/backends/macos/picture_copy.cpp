#include "picture_copy.hpp"

#include <cstring>
#include <limits>

#include "port/stream_configuration.hpp"

namespace tessorin::capture::sck {
namespace {

// One plane as it is read: where it starts, its stride, and the bytes and rows taken from it.
struct PlaneRead {
  const std::uint8_t* base;
  std::size_t stride;
  std::size_t row_bytes;
  std::size_t rows;

  bool readable() const { return base != nullptr && stride >= row_bytes; }
};

// Copies the plane's rows without their padding to out; returns the end.
std::uint8_t* copy_rows(const PlaneRead& plane, std::uint8_t* out) {
  for (std::size_t row = 0; row < plane.rows; ++row) {
    std::memcpy(out, plane.base + row * plane.stride, plane.row_bytes);
    out += plane.row_bytes;
  }
  return out;
}

}  // namespace

std::optional<ByteBuffer> copy_locked_picture(const ImageBuffer& image, PixelFormat format) {
  const std::size_t width = image.width();
  const std::size_t height = image.height();
  const std::uint32_t expected_format = format == PixelFormat::Nv12 ? kPixelFormatYuv420VideoRange : kPixelFormatBgra;
  const std::size_t expected_planes = format == PixelFormat::Nv12 ? 2 : 0;
  if (image.pixel_format() != expected_format || image.plane_count() != expected_planes) return std::nullopt;
  if (width > std::numeric_limits<std::uint32_t>::max() || height > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;  // no frame is that large; the sizes below would wrap
  }

  PlaneRead planes[2]{};
  std::size_t plane_count = 1;
  if (format == PixelFormat::Bgra) {
    planes[0] = {image.base_address(), image.bytes_per_row(), 4 * width, height};
  } else {
    const std::size_t chroma_width = width - width / 2;
    const std::size_t chroma_height = height - height / 2;
    planes[0] = {image.base_address_of_plane(0), image.bytes_per_row_of_plane(0), width, height};
    planes[1] = {image.base_address_of_plane(1), image.bytes_per_row_of_plane(1), 2 * chroma_width, chroma_height};
    plane_count = 2;
  }
  for (std::size_t p = 0; p < plane_count; ++p) {
    if (!planes[p].readable()) return std::nullopt;
  }

  const std::size_t size =
      frame_byte_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format);
  ByteBuffer pixels = ByteBuffer::allocate(size);
  if (pixels.size() != size) return std::nullopt;
  std::uint8_t* out = pixels.data();
  for (std::size_t p = 0; p < plane_count; ++p) out = copy_rows(planes[p], out);
  return pixels;
}

}  // namespace tessorin::capture::sck
