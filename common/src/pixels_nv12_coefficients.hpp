#pragma once

namespace tessorin::nv12 {

// The numbers of the BGRA → NV12 conversion, BT.709 limited range with weights scaled by 1024,
// shared by the scalar reference and every vector kernel so they cannot drift apart.

inline constexpr int kShift = 10;
inline constexpr int kRounding = 1 << (kShift - 1);
inline constexpr int kLumaFloor = 16;
inline constexpr int kChromaOffset = 128;

// Y = 63 B + 629 G + 187 R.
inline constexpr int kLumaBlue = 63;
inline constexpr int kLumaGreen = 629;
inline constexpr int kLumaRed = 187;
// Cb = 450 B − 347 G − 103 R.
inline constexpr int kCbBlue = 450;
inline constexpr int kCbGreen = -347;
inline constexpr int kCbRed = -103;
// Cr = −41 B − 408 G + 450 R.
inline constexpr int kCrBlue = -41;
inline constexpr int kCrGreen = -408;
inline constexpr int kCrRed = 450;

// The vector kernels fold the floor of 16 and, for chroma, the offset of 128 into the rounding
// term: ((s + 512) >> 10) + k equals (s + 512 + (k << 10)) >> 10. Cb and Cr before the offset
// always lie in -112..112 (450 × 255 + 512 >> 10 is 112, and the negative weights add up to no
// more than 450), so the reference's limits of 16 and 240 never bite and need no instructions.
inline constexpr int kLumaRounding = kRounding + (kLumaFloor << kShift);
inline constexpr int kChromaRounding = kRounding + (kChromaOffset << kShift);

// Two 16-bit weights in one 32-bit lane, the first for the lane's low word: the operand of a
// multiply-add of 16-bit pairs over (B, R) or (G, A) lanes.
constexpr int weights(int low, int high) {
  return static_cast<int>((static_cast<unsigned>(high & 0xFFFF) << 16) | static_cast<unsigned>(low & 0xFFFF));
}

}  // namespace tessorin::nv12
