#include "pixels_luma.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace tessorin {
namespace {

constexpr int kBlueWeight = 63;
constexpr int kGreenWeight = 629;
constexpr int kRedWeight = 187;
constexpr int kRounding = 512;
constexpr int kShift = 10;
constexpr int kLumaFloor = 16;
constexpr std::size_t kStep = 16;  // pixels per vector step

std::uint8_t luma_of(const std::uint8_t* pixel) {
  const int sum = kBlueWeight * pixel[0] + kGreenWeight * pixel[1] + kRedWeight * pixel[2] + kRounding;
  // At most (879 × 255 + 512) >> 10 = 219, so the result never leaves 16..235.
  return static_cast<std::uint8_t>((sum >> kShift) + kLumaFloor);
}

#if defined(__SSE2__)

// Four pixels B G R A (one 32-bit lane each) to four 32-bit lumas before the floor is added.
// Masking the even bytes gives 16-bit (B, R) pairs and shifting out the even bytes gives
// (G, A) pairs, so two multiply-adds weigh all four channels without any shuffle.
__m128i weighted_sums(__m128i pixels) {
  const __m128i low_bytes = _mm_set1_epi32(0x00FF00FF);
  const __m128i blue_red_weights = _mm_set1_epi32((kRedWeight << 16) | kBlueWeight);
  const __m128i green_alpha_weights = _mm_set1_epi32(kGreenWeight);  // alpha weighs 0
  const __m128i blue_red = _mm_and_si128(pixels, low_bytes);
  const __m128i green_alpha = _mm_srli_epi16(pixels, 8);
  const __m128i sums =
      _mm_add_epi32(_mm_madd_epi16(blue_red, blue_red_weights), _mm_madd_epi16(green_alpha, green_alpha_weights));
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kRounding)), kShift);
}

std::size_t luma_steps(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  const __m128i luma_floor = _mm_set1_epi8(kLumaFloor);
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const std::uint8_t* in = bgra + x * 4;
    const __m128i s0 = weighted_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
    const __m128i s1 = weighted_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)));
    const __m128i s2 = weighted_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32)));
    const __m128i s3 = weighted_sums(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 48)));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(s0, s1), _mm_packs_epi32(s2, s3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), _mm_add_epi8(bytes, luma_floor));
  }
  return x;
}

#elif defined(__ARM_NEON)

// Eight pixels of deinterleaved channels to eight 16-bit lumas before the floor is added.
// vrshrn adds 1 << (shift - 1) = 512 before shifting, which is exactly the rounding term.
uint16x8_t weighted_half(uint16x8_t blue, uint16x8_t green, uint16x8_t red) {
  uint32x4_t low = vmull_n_u16(vget_low_u16(blue), kBlueWeight);
  low = vmlal_n_u16(low, vget_low_u16(green), kGreenWeight);
  low = vmlal_n_u16(low, vget_low_u16(red), kRedWeight);
  uint32x4_t high = vmull_n_u16(vget_high_u16(blue), kBlueWeight);
  high = vmlal_n_u16(high, vget_high_u16(green), kGreenWeight);
  high = vmlal_n_u16(high, vget_high_u16(red), kRedWeight);
  return vcombine_u16(vrshrn_n_u32(low, kShift), vrshrn_n_u32(high, kShift));
}

std::size_t luma_steps(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  const uint8x16_t luma_floor = vdupq_n_u8(kLumaFloor);
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    const uint8x16x4_t px = vld4q_u8(bgra + x * 4);  // val[0..3] = B, G, R, A
    const uint16x8_t low = weighted_half(vmovl_u8(vget_low_u8(px.val[0])), vmovl_u8(vget_low_u8(px.val[1])),
                                         vmovl_u8(vget_low_u8(px.val[2])));
    const uint16x8_t high = weighted_half(vmovl_u8(vget_high_u8(px.val[0])), vmovl_u8(vget_high_u8(px.val[1])),
                                          vmovl_u8(vget_high_u8(px.val[2])));
    const uint8x16_t bytes = vcombine_u8(vqmovn_u16(low), vqmovn_u16(high));
    vst1q_u8(luma + x, vaddq_u8(bytes, luma_floor));
  }
  return x;
}

#else

std::size_t luma_steps(const std::uint8_t*, std::uint8_t*, std::size_t) { return 0; }

#endif

}  // namespace

void luma_row_scalar(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  for (std::size_t x = 0; x < width; ++x) luma[x] = luma_of(bgra + x * 4);
}

void luma_row_vector(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  const std::size_t done = luma_steps(bgra, luma, width);
  luma_row_scalar(bgra + done * 4, luma + done, width - done);
}

}  // namespace tessorin
