#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture_geometry.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// Where the colour bytes of a four-byte pixel the stream reads sit.
enum class ChannelOrder : std::uint8_t { Bgr, Rgb };

// The order of a SPA raw video format this backend reads (BGRx, BGRA, RGBx, RGBA), else none.
std::optional<ChannelOrder> channel_order(std::uint32_t spa_video_format);

// What a buffer's chunk says of the picture in it.
struct ChunkLayout {
  std::uint32_t offset = 0;
  std::int32_t stride = 0;     // producers may leave it 0
  std::uint32_t size = 0;      // bytes of picture from offset on
  std::uint32_t max_size = 0;  // bytes the mapped data holds
};

// The picture of `width` × `height` four-byte pixels a chunk holds: the producer's stride, or
// when it gives none the size divided by the rows (at least one packed row). None when the rows
// would reach past the mapped data, a negative stride, or an empty picture.
std::optional<PictureView> picture_in_chunk(const std::uint8_t* data, const ChunkLayout& chunk, std::uint32_t width,
                                            std::uint32_t height);

// Copies an RGBx/RGBA picture into a packed BGRA one, alpha 255.
void rgbx_to_bgra(PictureView source, std::uint8_t* bgra);

}  // namespace tessorin::capture::linux_backend::pipewire
