#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "byte_buffer.hpp"

namespace tessorin {

enum class PixelFormat : std::uint8_t { Bgra = 0, Nv12 = 1 };

// Exactly "bgra" or "nv12", byte for byte.
std::optional<PixelFormat> parse_pixel_format(std::string_view text);
// "nv12" for Nv12, "bgra" otherwise.
std::string_view pixel_format_name(PixelFormat format);

struct FrameSize {
  std::uint32_t width;
  std::uint32_t height;
  friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

// Scales (width, height) down to fit the maxima (0 = no limit), keeping the aspect ratio;
// both sides come out even and at least 2.
FrameSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width, std::uint32_t max_height);

// Bytes of a tightly packed frame of the given size and format.
std::size_t frame_byte_size(std::uint32_t width, std::uint32_t height, PixelFormat format);

enum class ConversionPath {
  Fastest,  // the vector luma pass where the CPU has one
  Scalar,   // the reference path, one pixel at a time
};

// BT.709 limited-range conversion of a packed BGRA picture into a new NV12 buffer. Returns
// nothing when `bgra` holds fewer than width × height × 4 bytes or the output cannot be allocated.
std::optional<ByteBuffer> bgra_to_nv12(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width,
                                       std::uint32_t height, ConversionPath path = ConversionPath::Fastest);

}  // namespace tessorin
