#pragma once

#include <cstddef>
#include <cstdint>

namespace tessorin::nv12 {

// The scalar reference of the BGRA → NV12 conversion, BT.709 limited range scaled by 1024. Every
// vector kernel must give exactly these bytes; they also finish whatever a kernel leaves over.

// Y = ((63 B + 629 G + 187 R + 512) >> 10) + 16 for pixels [begin, end) of one row; alpha is ignored.
void luma_span(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t begin, std::size_t end);

// Cb and Cr of the 2 × 2 blocks from block column `cx_begin` to the end of the row, written at
// chroma[2cx] and chroma[2cx + 1]. `bottom` is null for the last row of an odd height; blocks
// average only the pixels inside the picture, with truncating division.
void chroma_span(const std::uint8_t* top, const std::uint8_t* bottom, std::size_t width, std::size_t cx_begin,
                 std::uint8_t* chroma);

}  // namespace tessorin::nv12
