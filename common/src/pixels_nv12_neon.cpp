// 16 pixels a step of luma on ARM's NEON unit; the chroma of those pixels comes from the reference.
#include "pixels_nv12_coefficients.hpp"
#include "pixels_nv12_kernels.hpp"

#if defined(__ARM_NEON)
#include <arm_neon.h>

#include "pixels_nv12_reference.hpp"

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

std::size_t luma_row(const std::uint8_t* bgra, std::uint8_t* luma, std::size_t width) {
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

std::size_t row_pair(const std::uint8_t* top, const std::uint8_t* bottom, const std::uint8_t*, std::uint8_t* luma_top,
                     std::uint8_t* luma_bottom, std::uint8_t* chroma, std::size_t width) {
  const std::size_t done = luma_row(top, luma_top, width);
  luma_row(bottom, luma_bottom, width);
  chroma_span(top, bottom, done, 0, chroma);  // `done` is even, so these blocks are whole
  return done;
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
