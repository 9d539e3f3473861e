#pragma once

#include <cstddef>
#include <cstdint>

namespace tessorin {

// Luma of one row of packed BGRA pixels, BT.709 limited range scaled by 1024:
// Y = ((63 B + 629 G + 187 R + 512) >> 10) + 16, alpha ignored. Both functions write the same
// `width` bytes; the caller guarantees `bgra` holds width × 4 bytes.

// The reference, one pixel at a time.
void luma_row_scalar(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width);

// 16 pixels per step on the CPU's vector unit (SSE2 or NEON), the row's remainder one pixel
// at a time; the scalar reference where neither is available.
void luma_row_vector(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width);

}  // namespace tessorin
