// 32 pixels a step with AVX2: the SSE2 kernel's arithmetic on 256-bit registers, with the shared
// coefficients and folded rounding terms of pixels_nv12_coefficients.hpp. The functions carry the instruction set as an
// attribute rather than the file carrying compiler flags, so one build (also a universal macOS build) runs everywhere
// and this code runs only where the CPU reports AVX2.
#include "pixels_nv12_coefficients.hpp"
#include "pixels_nv12_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define TESSORIN_AVX2 __attribute__((target("avx2")))

namespace tessorin::nv12 {
namespace {

constexpr std::size_t kStep = 32;

// Eight pixels B G R A as 16-bit (B, R) and (G, A) pairs.
struct Channels {
  __m256i blue_red;
  __m256i green_alpha;
};

TESSORIN_AVX2 Channels split(const std::uint8_t* pixels) {
  const __m256i bgra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
  return {_mm256_and_si256(bgra, _mm256_set1_epi32(0x00FF00FF)), _mm256_srli_epi16(bgra, 8)};
}

TESSORIN_AVX2 __m256i luma8(const Channels& c) {
  const __m256i sums = _mm256_add_epi32(_mm256_madd_epi16(c.blue_red, _mm256_set1_epi32(weights(kLumaBlue, kLumaRed))),
                                        _mm256_madd_epi16(c.green_alpha, _mm256_set1_epi32(weights(kLumaGreen, 0))));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kLumaRounding)), kShift);
}

TESSORIN_AVX2 __m256i block_means(__m256i top, __m256i bottom) {
  const __m256i rows = _mm256_add_epi16(top, bottom);
  const __m256i blocks = _mm256_add_epi16(rows, _mm256_shuffle_epi32(rows, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_srli_epi16(blocks, 2);
}

// (Cb, Cr) of four blocks as 32-bit values.
TESSORIN_AVX2 __m256i chroma8(const Channels& top, const Channels& bottom) {
  const __m256i blue_red = block_means(top.blue_red, bottom.blue_red);
  const __m256i green_alpha = block_means(top.green_alpha, bottom.green_alpha);
  const __m256i blue_red_weights = _mm256_setr_epi32(
      weights(kCbBlue, kCbRed), weights(kCrBlue, kCrRed), weights(kCbBlue, kCbRed), weights(kCrBlue, kCrRed),
      weights(kCbBlue, kCbRed), weights(kCrBlue, kCrRed), weights(kCbBlue, kCbRed), weights(kCrBlue, kCrRed));
  const __m256i green_weights =
      _mm256_setr_epi32(weights(kCbGreen, 0), weights(kCrGreen, 0), weights(kCbGreen, 0), weights(kCrGreen, 0),
                        weights(kCbGreen, 0), weights(kCrGreen, 0), weights(kCbGreen, 0), weights(kCrGreen, 0));
  const __m256i sums =
      _mm256_add_epi32(_mm256_madd_epi16(blue_red, blue_red_weights), _mm256_madd_epi16(green_alpha, green_weights));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kChromaRounding)), kShift);
}

// Thirty-two bytes from four groups of 32-bit values in 0..255. Packing works within 128-bit
// halves; the permutation puts the 4-byte groups back in pixel order.
TESSORIN_AVX2 __m256i bytes_of(__m256i v0, __m256i v1, __m256i v2, __m256i v3) {
  const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
  return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

TESSORIN_AVX2 void store(std::uint8_t* out, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
}

// The same step of the next two rows, one cache line at a time.
TESSORIN_AVX2 void fetch_ahead(const std::uint8_t* first, const std::uint8_t* second, std::size_t offset) {
  for (std::size_t line = 0; line < kStep * 4; line += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(first + offset + line), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(second + offset + line), _MM_HINT_T0);
  }
}

TESSORIN_AVX2 std::size_t row_pair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* next,
                                   std::uint8_t* luma_top, std::uint8_t* luma_bottom, std::uint8_t* chroma,
                                   std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    if (next != nullptr) fetch_ahead(next, next + (bottom - top), x * 4);
    Channels t[4];
    Channels b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = split(top + (x + 8 * i) * 4);
      b[i] = split(bottom + (x + 8 * i) * 4);
    }
    store(luma_top + x, bytes_of(luma8(t[0]), luma8(t[1]), luma8(t[2]), luma8(t[3])));
    store(luma_bottom + x, bytes_of(luma8(b[0]), luma8(b[1]), luma8(b[2]), luma8(b[3])));
    store(chroma + x, bytes_of(chroma8(t[0], b[0]), chroma8(t[1], b[1]), chroma8(t[2], b[2]), chroma8(t[3], b[3])));
  }
  return x;
}

TESSORIN_AVX2 std::size_t luma_row(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const std::uint8_t* in = bgra + x * 4;
    store(luma + x, bytes_of(luma8(split(in)), luma8(split(in + 32)), luma8(split(in + 64)), luma8(split(in + 96))));
  }
  return x;
}

constexpr Kernels kAvx2 = {row_pair, luma_row};

}  // namespace

const Kernels* avx2_kernels() { return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr; }

}  // namespace tessorin::nv12

#else

namespace tessorin::nv12 {
const Kernels* avx2_kernels() { return nullptr; }
}  // namespace tessorin::nv12

#endif
