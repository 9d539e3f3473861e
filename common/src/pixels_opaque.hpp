#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels.hpp"

namespace tessorin {

// Copies `pixel_count` BGRA pixels from `in` to `out` with every alpha byte set to 255 (an X
// server leaves it undefined); `out` may be `in`, which makes the pass in place. Every path gives
// the same bytes; AVX-512BW runs the AVX2 kernel. False, writing nothing, when `path` is not
// available.
bool copy_opaque_bgra(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count,
                      ConversionPath path = ConversionPath::Fastest);

}  // namespace tessorin
