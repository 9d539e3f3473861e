// 16 pixels a step with SSE2, which every x86-64 CPU has.
#include "pixels_nv12_coefficients.hpp"
#include "pixels_nv12_kernels.hpp"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <emmintrin.h>
#include <xmmintrin.h>

namespace tessorin::nv12 {
namespace {

constexpr std::size_t kStep = 16;

// Four pixels B G R A as 16-bit (B, R) and (G, A) pairs, one pair per pixel.
struct Channels {
  __m128i blue_red;
  __m128i green_alpha;
};

Channels split(const std::uint8_t* pixels) {
  const __m128i bgra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  return {_mm_and_si128(bgra, _mm_set1_epi32(0x00FF00FF)), _mm_srli_epi16(bgra, 8)};
}

// Four 32-bit lumas: 63 B + 187 R + 629 G + 0 A, rounded, shifted down.
__m128i luma4(const Channels& c) {
  const __m128i sums = _mm_add_epi32(_mm_madd_epi16(c.blue_red, _mm_set1_epi32(weights(kLumaBlue, kLumaRed))),
                                     _mm_madd_epi16(c.green_alpha, _mm_set1_epi32(weights(kLumaGreen, 0))));
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kLumaRounding)), kShift);
}

// The truncated means of the two 2 × 2 blocks in four pixels of two rows, in both 32-bit lanes of
// each block's 64 bits: the rows are added, then each lane is added to its neighbour, then / 4.
__m128i block_means(__m128i top, __m128i bottom) {
  const __m128i rows = _mm_add_epi16(top, bottom);
  const __m128i blocks = _mm_add_epi16(rows, _mm_shuffle_epi32(rows, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_srli_epi16(blocks, 2);
}

// (Cb, Cr, Cb, Cr) of two blocks as 32-bit values: each block's low lane weighs its means for Cb,
// the high lane for Cr.
__m128i chroma4(const Channels& top, const Channels& bottom) {
  const __m128i blue_red = block_means(top.blue_red, bottom.blue_red);
  const __m128i green_alpha = block_means(top.green_alpha, bottom.green_alpha);
  const __m128i blue_red_weights = _mm_set_epi32(weights(kCrBlue, kCrRed), weights(kCbBlue, kCbRed),
                                                 weights(kCrBlue, kCrRed), weights(kCbBlue, kCbRed));
  const __m128i green_weights =
      _mm_set_epi32(weights(kCrGreen, 0), weights(kCbGreen, 0), weights(kCrGreen, 0), weights(kCbGreen, 0));
  const __m128i sums =
      _mm_add_epi32(_mm_madd_epi16(blue_red, blue_red_weights), _mm_madd_epi16(green_alpha, green_weights));
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kChromaRounding)), kShift);
}

// Sixteen bytes from four groups of 32-bit values that already lie in 0..255.
__m128i bytes_of(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
  return _mm_packus_epi16(_mm_packs_epi32(v0, v1), _mm_packs_epi32(v2, v3));
}

void store(std::uint8_t* out, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes); }

// The same step of the next two rows, one cache line at a time.
void fetch_ahead(const std::uint8_t* first, const std::uint8_t* second, std::size_t offset) {
  for (std::size_t line = 0; line < kStep * 4; line += 64) {
    _mm_prefetch(reinterpret_cast<const char*>(first + offset + line), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(second + offset + line), _MM_HINT_T0);
  }
}

std::size_t row_pair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* next,
                     std::uint8_t* luma_top, std::uint8_t* luma_bottom, std::uint8_t* chroma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    if (next != nullptr) fetch_ahead(next, next + (bottom - top), x * 4);
    Channels t[4];
    Channels b[4];
    for (int i = 0; i < 4; ++i) {
      t[i] = split(top + (x + 4 * i) * 4);
      b[i] = split(bottom + (x + 4 * i) * 4);
    }
    store(luma_top + x, bytes_of(luma4(t[0]), luma4(t[1]), luma4(t[2]), luma4(t[3])));
    store(luma_bottom + x, bytes_of(luma4(b[0]), luma4(b[1]), luma4(b[2]), luma4(b[3])));
    // 16 pixels are 8 blocks: 16 chroma bytes from chroma[x].
    store(chroma + x, bytes_of(chroma4(t[0], b[0]), chroma4(t[1], b[1]), chroma4(t[2], b[2]), chroma4(t[3], b[3])));
  }
  return x;
}

std::size_t luma_row(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const std::uint8_t* in = bgra + x * 4;
    store(luma + x, bytes_of(luma4(split(in)), luma4(split(in + 16)), luma4(split(in + 32)), luma4(split(in + 48))));
  }
  return x;
}

constexpr Kernels kSse2 = {row_pair, luma_row};

}  // namespace

const Kernels* sse2_kernels() { return &kSse2; }

}  // namespace tessorin::nv12

#else

namespace tessorin::nv12 {
const Kernels* sse2_kernels() { return nullptr; }
}  // namespace tessorin::nv12

#endif
