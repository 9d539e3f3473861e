#include "picture_copy.hpp"

#include <cstring>

namespace tessorin::capture::sck {
namespace {

// Copies `rows` rows of row_bytes each from a plane with the given stride to out; returns the end.
std::uint8_t* copy_rows(const std::uint8_t* plane, std::size_t stride, std::size_t rows, std::size_t row_bytes,
                        std::uint8_t* out) {
  for (std::size_t row = 0; row < rows; ++row) {
    std::memcpy(out, plane + row * stride, row_bytes);
    out += row_bytes;
  }
  return out;
}

}  // namespace

std::optional<ByteBuffer> copy_locked_picture(const ImageBuffer& image, PixelFormat format) {
  const std::size_t width = image.width();
  const std::size_t height = image.height();
  const std::size_t size =
      frame_byte_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format);
  ByteBuffer pixels = ByteBuffer::allocate(size);
  if (pixels.size() != size) return std::nullopt;

  if (format == PixelFormat::Bgra) {
    const std::uint8_t* base = image.base_address();
    if (base == nullptr) return std::nullopt;
    copy_rows(base, image.bytes_per_row(), height, 4 * width, pixels.data());
    return pixels;
  }

  const std::uint8_t* luma = image.base_address_of_plane(0);
  const std::uint8_t* chroma = image.base_address_of_plane(1);
  if (luma == nullptr || chroma == nullptr) return std::nullopt;
  const std::size_t chroma_width = width - width / 2;
  const std::size_t chroma_height = height - height / 2;
  std::uint8_t* out = copy_rows(luma, image.bytes_per_row_of_plane(0), height, width, pixels.data());
  copy_rows(chroma, image.bytes_per_row_of_plane(1), chroma_height, 2 * chroma_width, out);
  return pixels;
}

}  // namespace tessorin::capture::sck
