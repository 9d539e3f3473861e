// 16 pixels a step on ARM's NEON unit (every AArch64 CPU has it): both luma rows and the chroma
// row between them.
#include "pixels_nv12_coefficients.hpp"
#include "pixels_nv12_kernels.hpp"

#if defined(__ARM_NEON)
#include <arm_neon.h>

namespace tessorin::nv12 {
namespace {

constexpr std::size_t kStep = 16;

// Eight pixels of deinterleaved channels to eight 16-bit lumas before the floor is added.
// vrshrn adds 1 << (shift - 1) = 512 before shifting, which is exactly the rounding term.
uint16x8_t weighted_half(uint16x8_t blue, uint16x8_t green, uint16x8_t red) {
  uint32x4_t low = vmull_n_u16(vget_low_u16(blue), kLumaBlue);
  low = vmlal_n_u16(low, vget_low_u16(green), kLumaGreen);
  low = vmlal_n_u16(low, vget_low_u16(red), kLumaRed);
  uint32x4_t high = vmull_n_u16(vget_high_u16(blue), kLumaBlue);
  high = vmlal_n_u16(high, vget_high_u16(green), kLumaGreen);
  high = vmlal_n_u16(high, vget_high_u16(red), kLumaRed);
  return vcombine_u16(vrshrn_n_u32(low, kShift), vrshrn_n_u32(high, kShift));
}

// The 16 lumas of 16 deinterleaved pixels (val[0..3] = B, G, R, A).
uint8x16_t luma16(const uint8x16x4_t& px) {
  const uint16x8_t low = weighted_half(vmovl_u8(vget_low_u8(px.val[0])), vmovl_u8(vget_low_u8(px.val[1])),
                                       vmovl_u8(vget_low_u8(px.val[2])));
  const uint16x8_t high = weighted_half(vmovl_u8(vget_high_u8(px.val[0])), vmovl_u8(vget_high_u8(px.val[1])),
                                        vmovl_u8(vget_high_u8(px.val[2])));
  return vaddq_u8(vcombine_u8(vqmovn_u16(low), vqmovn_u16(high)), vdupq_n_u8(kLumaFloor));
}

// The truncated means of one channel over the eight 2 × 2 blocks of 16 pixels in two rows: each
// row's neighbours added (widening), the rows added, then / 4.
int16x8_t block_means(uint8x16_t top, uint8x16_t bottom) {
  return vreinterpretq_s16_u16(vshrq_n_u16(vpadalq_u8(vpaddlq_u8(top), bottom), 2));
}

// Eight Cb or Cr bytes from eight blocks' means. The rounding term carries the offset of 128, and
// the sum is never negative, so the truncating narrow equals the reference's shift.
template <int Blue, int Green, int Red>
uint8x8_t chroma8(int16x8_t blue, int16x8_t green, int16x8_t red) {
  const int32x4_t rounding = vdupq_n_s32(kChromaRounding);
  int32x4_t low = vmlal_n_s16(rounding, vget_low_s16(blue), Blue);
  low = vmlal_n_s16(low, vget_low_s16(green), Green);
  low = vmlal_n_s16(low, vget_low_s16(red), Red);
  int32x4_t high = vmlal_n_s16(rounding, vget_high_s16(blue), Blue);
  high = vmlal_n_s16(high, vget_high_s16(green), Green);
  high = vmlal_n_s16(high, vget_high_s16(red), Red);
  return vqmovun_s16(vcombine_s16(vshrn_n_s32(low, kShift), vshrn_n_s32(high, kShift)));
}

// The same step of the next two rows, one cache line at a time.
void fetch_ahead(const std::uint8_t* first, const std::uint8_t* second, std::size_t offset) {
  for (std::size_t line = 0; line < kStep * 4; line += 64) {
    __builtin_prefetch(first + offset + line);
    __builtin_prefetch(second + offset + line);
  }
}

std::size_t luma_row(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) vst1q_u8(luma + x, luma16(vld4q_u8(bgra + x * 4)));
  return x;
}

std::size_t row_pair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t* next,
                     std::uint8_t* luma_top, std::uint8_t* luma_bottom, std::uint8_t* chroma, std::size_t width) {
  std::size_t x = 0;
  for (; x + kStep <= width; x += kStep) {
    if (next != nullptr) fetch_ahead(next, next + (bottom - top), x * 4);
    const uint8x16x4_t t = vld4q_u8(top + x * 4);
    const uint8x16x4_t b = vld4q_u8(bottom + x * 4);
    vst1q_u8(luma_top + x, luma16(t));
    vst1q_u8(luma_bottom + x, luma16(b));
    const int16x8_t blue = block_means(t.val[0], b.val[0]);
    const int16x8_t green = block_means(t.val[1], b.val[1]);
    const int16x8_t red = block_means(t.val[2], b.val[2]);
    // 16 pixels are 8 blocks: 16 chroma bytes from chroma[x], Cb and Cr interleaved by the store.
    const uint8x8x2_t cb_cr = {
        {chroma8<kCbBlue, kCbGreen, kCbRed>(blue, green, red), chroma8<kCrBlue, kCrGreen, kCrRed>(blue, green, red)}};
    vst2_u8(chroma + x, cb_cr);
  }
  return x;
}

constexpr Kernels kNeon = {row_pair, luma_row};

}  // namespace

const Kernels* neon_kernels() { return &kNeon; }

}  // namespace tessorin::nv12

#else

namespace tessorin::nv12 {
const Kernels* neon_kernels() { return nullptr; }
}  // namespace tessorin::nv12

#endif
