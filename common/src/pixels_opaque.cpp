// Alpha forced to 255: an OR of 0xFF000000 into every 32-bit pixel, 4 (SSE2, NEON) or 8 (AVX2)
// pixels a step, the reference finishing the tail. The x86 kernels carry their instruction set as
// a function attribute, so one build runs everywhere and picks at run time, like the NV12 kernels.
#include "pixels_opaque.hpp"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace tessorin {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

using Kernel = std::size_t (*)(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count);

void reference(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count) {
  for (std::size_t i = 0; i < pixel_count; i++) {
    std::uint32_t word;
    std::memcpy(&word, in + i * 4, 4);
    word |= kOpaque;
    std::memcpy(out + i * 4, &word, 4);
  }
}

#if defined(__x86_64__)
std::size_t sse2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));
  std::size_t i = 0;
  for (; i + 4 <= pixel_count; i += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_or_si128(pixels, opaque));
  }
  return i;
}

__attribute__((target("avx2"))) std::size_t avx2(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count) {
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(kOpaque));
  std::size_t i = 0;
  for (; i + 16 <= pixel_count; i += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4 + 32));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), _mm256_or_si256(a, opaque));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4 + 32), _mm256_or_si256(b, opaque));
  }
  return i;
}
#endif

#if defined(__aarch64__)
std::size_t neon(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count) {
  const uint32x4_t opaque = vdupq_n_u32(kOpaque);
  std::size_t i = 0;
  for (; i + 4 <= pixel_count; i += 4) {
    const uint32x4_t pixels = vreinterpretq_u32_u8(vld1q_u8(in + i * 4));
    vst1q_u8(out + i * 4, vreinterpretq_u8_u32(vorrq_u32(pixels, opaque)));
  }
  return i;
}
#endif

// The kernel of a path, null for the reference, or `unavailable` where this CPU lacks it.
Kernel kernel_of(ConversionPath path, bool& unavailable) {
  unavailable = false;
  switch (path) {
    case ConversionPath::Scalar:
      return nullptr;
#if defined(__x86_64__)
    case ConversionPath::Sse2:
      return sse2;
    case ConversionPath::Avx2:
    case ConversionPath::Avx512Bw:
      if (conversion_path_available(path)) return avx2;
      break;
    case ConversionPath::Fastest:
      return conversion_path_available(ConversionPath::Avx2) ? avx2 : sse2;
#elif defined(__aarch64__)
    case ConversionPath::Neon:
    case ConversionPath::Fastest:
      return neon;
#else
    case ConversionPath::Fastest:
      return nullptr;
#endif
    default:
      break;
  }
  unavailable = true;
  return nullptr;
}

}  // namespace

bool copy_opaque_bgra(const std::uint8_t* in, std::uint8_t* out, std::size_t pixel_count, ConversionPath path) {
  bool unavailable = false;
  const Kernel kernel = kernel_of(path, unavailable);
  if (unavailable) return false;
  const std::size_t done = kernel != nullptr ? kernel(in, out, pixel_count) : 0;
  reference(in + done * 4, out + done * 4, pixel_count - done);
  return true;
}

}  // namespace tessorin
