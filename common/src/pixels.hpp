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

// Which code converts. Every path gives the same bytes; the instruction set is picked at run time.
enum class ConversionPath {
  Fastest,   // the widest vector path this CPU runs
  Scalar,    // the reference, one pixel at a time
  Sse2,      // x86-64: 16 pixels a step
  Avx2,      // x86-64 with AVX2: 32 pixels a step
  Avx512Bw,  // x86-64 with AVX-512BW: 64 pixels a step
  Neon,      // ARM: 16 pixels a step of luma, chroma from the reference
};

// Whether this build on this CPU runs `path`; Fastest and Scalar always run.
bool conversion_path_available(ConversionPath path);

// BT.709 limited-range conversion of a packed BGRA picture into a new NV12 buffer. Returns
// nothing when `bgra` holds fewer than width × height × 4 bytes, the output cannot be allocated
// or `path` is not available.
std::optional<ByteBuffer> bgra_to_nv12(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width,
                                       std::uint32_t height, ConversionPath path = ConversionPath::Fastest);

// The same conversion into memory the caller owns, which must hold the whole NV12 frame
// (frame_byte_size). Returns false, writing nothing, when the input or the output is too short or
// `path` is not available.
bool bgra_to_nv12_into(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* nv12, std::size_t nv12_size, ConversionPath path = ConversionPath::Fastest);

// The same conversion for a band of rows, first_row ≤ y < first_row + row_count, of a width × height
// picture: `bgra` holds only those rows, packed, and their luma and chroma go to their place in
// the whole NV12 frame `nv12`. A picture converted band by band gives the bytes of bgra_to_nv12.
// first_row must be even and row_count even unless the band ends the picture; otherwise, or when a
// buffer is too short or `path` is not available, returns false and writes nothing.
bool bgra_rows_to_nv12(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* nv12, std::size_t nv12_size,
                       ConversionPath path = ConversionPath::Fastest);

}  // namespace tessorin
