#pragma once

#include <cstddef>
#include <cstdint>

namespace tessorin::nv12 {

// A vector kernel of the conversion. Each function converts a leading run of pixels and returns
// its length, an even number; the reference (pixels_nv12_reference.hpp) finishes the rest of the
// row, so every kernel gives the reference's bytes for any width.
struct Kernels {
  // Two rows: both luma rows and the chroma row between them. `next` is the row after `bottom`
  // when another pair follows (the kernel fetches that pair into the cache while it works, which
  // keeps enough reads in flight when the picture comes from memory), else null.
  std::size_t (*row_pair)(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* next,
                          std::uint8_t* luma_top, std::uint8_t* luma_bottom, std::uint8_t* chroma, std::size_t width);
  // The luma of a single row (the last row of an odd height).
  std::size_t (*luma_row)(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width);
};

// Each is null where this build or this CPU cannot run it. The x86 kernels are compiled for their
// instruction set with function attributes, so one build runs on any x86-64 CPU and picks the
// widest kernel at run time.
const Kernels* sse2_kernels();
const Kernels* avx2_kernels();
const Kernels* avx512bw_kernels();
const Kernels* neon_kernels();

}  // namespace tessorin::nv12
