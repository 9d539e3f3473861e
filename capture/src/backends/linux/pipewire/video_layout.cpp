/*
 * Maps SPA raw video formats to a channel order, checks that a buffer chunk holds a whole picture
 * before it is read, and repacks RGB-ordered pixels as packed BGRA; picture_in_chunk yields the
 * view rgbx_to_bgra reads.
 */
#include "backends/linux/pipewire/video_layout.hpp"

#include <spa/param/video/raw.h>

#include <algorithm>

namespace tessorin::capture::linux_backend::pipewire {

std::optional<ChannelOrder> channel_order(std::uint32_t spa_video_format) {
  switch (spa_video_format) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      return ChannelOrder::Bgr;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      return ChannelOrder::Rgb;
    default:
      return std::nullopt;
  }
}

std::optional<PictureView> picture_in_chunk(const std::uint8_t* data, const ChunkLayout& chunk, std::uint32_t width,
                                            std::uint32_t height) {
  if (data == nullptr || width == 0 || height == 0 || chunk.stride < 0) return std::nullopt;
  const std::uint64_t row_bytes = std::uint64_t{width} * 4;
  std::uint64_t stride = static_cast<std::uint64_t>(chunk.stride);
  // For width 1000 (rows of 4000 bytes) and height 2, size 6000 gives 3000, which is raised to
  // 4000.
  if (stride == 0) stride = std::max<std::uint64_t>(chunk.size / height, row_bytes);
  if (stride < row_bytes) return std::nullopt;
  // The last row needs only row_bytes, not a full stride; 64-bit sums keep this from wrapping.
  const std::uint64_t needed = std::uint64_t{chunk.offset} + stride * (height - 1) + row_bytes;
  if (needed > chunk.max_size) return std::nullopt;
  return PictureView{data + chunk.offset, width, height, static_cast<std::size_t>(stride), 4};
}

void rgbx_to_bgra(PictureView source, std::uint8_t* bgra) {
  for (std::uint32_t y = 0; y < source.height; y++) {
    const std::uint8_t* in = source.row(y);
    // Output rows are packed, so bgra must hold width × height × 4 bytes.
    std::uint8_t* out = bgra + std::size_t{y} * source.width * 4;
    for (std::uint32_t x = 0; x < source.width; x++, in += 4, out += 4) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      // Alpha is set opaque: any alpha in the source is dropped.
      out[3] = 255;
    }
  }
}

}  // namespace tessorin::capture::linux_backend::pipewire
