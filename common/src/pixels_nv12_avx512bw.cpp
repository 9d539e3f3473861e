// 64 pixels a step with AVX-512BW: the SSE2 kernel's arithmetic on 512-bit registers, with the
// shared coefficients and folded rounding terms of pixels_nv12_coefficients.hpp. The functions carry the instruction
// set as an attribute rather than the file carrying compiler flags, so one build (also a universal macOS build) runs
// everywhere and this code runs only where the CPU reports AVX-512BW.
#include "pixels_nv12_coefficients.hpp"
#include "pixels_nv12_kernels.hpp"

#if defined(__x86_64__)
#include <immintrin.h>

#define TESSORIN_AVX512BW __attribute__((target("avx512f,avx512bw")))

// GCC 12's own AVX-512 intrinsics trip its maybe-uninitialized check (their "undefined" source
// register is initialised from itself); the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tessorin::nv12 {
namespace {

constexpr std::size_t kStep = 64;

// One pair of weights for the low 32-bit lane of every 64 bits (Cb), another for the high one (Cr).
constexpr long long alternating(int low_lane, int high_lane) {
  return static_cast<long long>((static_cast<unsigned long long>(static_cast<unsigned>(high_lane)) << 32) |
                                static_cast<unsigned>(low_lane));
}

// Sixteen pixels B G R A as 16-bit (B, R) and (G, A) pairs.
struct Channels {
  __m512i blue_red;
  __m512i green_alpha;
};

TESSORIN_AVX512BW Channels split(const std::uint8_t* pixels) {
  const __m512i bgra = _mm512_loadu_si512(pixels);
  return {_mm512_and_si512(bgra, _mm512_set1_epi32(0x00FF00FF)), _mm512_srli_epi16(bgra, 8)};
}

TESSORIN_AVX512BW __m512i luma16(const Channels& c) {
  const __m512i sums = _mm512_add_epi32(_mm512_madd_epi16(c.blue_red, _mm512_set1_epi32(weights(kLumaBlue, kLumaRed))),
                                        _mm512_madd_epi16(c.green_alpha, _mm512_set1_epi32(weights(kLumaGreen, 0))));
  return _mm512_srai_epi32(_mm512_add_epi32(sums, _mm512_set1_epi32(kLumaRounding)), kShift);
}

TESSORIN_AVX512BW __m512i block_means(__m512i top, __m512i bottom) {
  const __m512i rows = _mm512_add_epi16(top, bottom);
  const __m512i blocks = _mm512_add_epi16(rows, _mm512_shuffle_epi32(rows, _MM_PERM_CDAB));
  return _mm512_srli_epi16(blocks, 2);
}

// (Cb, Cr) of eight blocks as 32-bit values.
TESSORIN_AVX512BW __m512i chroma16(const Channels& top, const Channels& bottom) {
  const __m512i blue_red = block_means(top.blue_red, bottom.blue_red);
  const __m512i green_alpha = block_means(top.green_alpha, bottom.green_alpha);
  const __m512i blue_red_weights = _mm512_set1_epi64(alternating(weights(kCbBlue, kCbRed), weights(kCrBlue, kCrRed)));
  const __m512i green_weights = _mm512_set1_epi64(alternating(weights(kCbGreen, 0), weights(kCrGreen, 0)));
  const __m512i sums =
      _mm512_add_epi32(_mm512_madd_epi16(blue_red, blue_red_weights), _mm512_madd_epi16(green_alpha, green_weights));
  return _mm512_srai_epi32(_mm512_add_epi32(sums, _mm512_set1_epi32(kChromaRounding)), kShift);
}

// Sixty-four bytes from four groups of 32-bit values in 0..255. Packing works within 128-bit
// quarters; the permutation puts the 4-byte groups back in pixel order.
TESSORIN_AVX512BW __m512i bytes_of(__m512i v0, __m512i v1, __m512i v2, __m512i v3) {
  const __m512i packed = _mm512_packus_epi16(_mm512_packs_epi32(v0, v1), _mm512_packs_epi32(v2, v3));
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), packed);
}

TESSORIN_AVX512BW void store(std::uint8_t* out, __m512i bytes) { _mm512_storeu_si512(out, bytes); }

// The same step of the next two rows, one cache line at a time.
TESSORIN_AVX512BW void fetch_ahead(const std::uint8_t* first, const std::uint8_t* second, std::size_t offset) {
  for (std::size_t line = 0; line < kStep * 4; line += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(first + offset + line), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(second + offset + line), _MM_HINT_T0);
  }
}

TESSORIN_AVX512BW std::size_t row_pair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* next,
                                       std::uint8_t* luma_top, std::uint8_t* luma_bottom, std::uint8_t* chroma,
                                       std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    if (next != nullptr) fetch_ahead(next, next + (bottom - top), x * 4);
    Channels t[4];
    Channels b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = split(top + (x + 16 * i) * 4);
      b[i] = split(bottom + (x + 16 * i) * 4);
    }
    store(luma_top + x, bytes_of(luma16(t[0]), luma16(t[1]), luma16(t[2]), luma16(t[3])));
    store(luma_bottom + x, bytes_of(luma16(b[0]), luma16(b[1]), luma16(b[2]), luma16(b[3])));
    store(chroma + x, bytes_of(chroma16(t[0], b[0]), chroma16(t[1], b[1]), chroma16(t[2], b[2]), chroma16(t[3], b[3])));
  }
  return x;
}

TESSORIN_AVX512BW std::size_t luma_row(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const std::uint8_t* in = bgra + x * 4;
    store(luma + x,
          bytes_of(luma16(split(in)), luma16(split(in + 64)), luma16(split(in + 128)), luma16(split(in + 192))));
  }
  return x;
}

constexpr Kernels kAvx512Bw = {row_pair, luma_row};

}  // namespace

const Kernels* avx512bw_kernels() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? &kAvx512Bw : nullptr;
}

}  // namespace tessorin::nv12

#else

namespace tessorin::nv12 {
const Kernels* avx512bw_kernels() { return nullptr; }
}  // namespace tessorin::nv12

#endif
