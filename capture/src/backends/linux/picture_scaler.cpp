/*
 * Scales pictures to the frame size with libyuv's ARGBScale when that library loads at run time,
 * and with scale_down otherwise. The library is looked up once per process. Each call also falls
 * back to scale_down when a size would not fit ARGBScale's int parameters or the call returns
 * nonzero.
 */
#include "picture_scaler.hpp"

#include <cstddef>
#include <cstring>

#include "linux/runtime_library.hpp"

namespace tessorin::capture::linux_backend {
namespace {

// libyuv's FilterMode value for its box filter (libyuv/scale.h: kFilterBox = 3).
constexpr int kFilterBox = 3;

using ArgbScale = int (*)(const std::uint8_t* src, int src_stride, int src_width, int src_height, std::uint8_t* dst,
                          int dst_stride, int dst_width, int dst_height, int filtering);

ArgbScale load_libyuv_scaler() {
  Result<linux_runtime::RuntimeLibrary, CodedError> library =
      linux_runtime::RuntimeLibrary::open({"libyuv.so.0"}, "libyuv0");
  if (!library) return nullptr;
  std::string why;
  // A missing symbol yields a null pointer, which callers treat like a missing library; the reason
  // text is dropped.
  return reinterpret_cast<ArgbScale>(library.value().find("ARGBScale", why));
}

ArgbScale libyuv_scaler() {
  // The static local makes the load happen once, so a failed load is not retried.
  static const ArgbScale scaler = load_libyuv_scaler();
  return scaler;
}

}  // namespace

bool scaling_uses_libyuv() { return libyuv_scaler() != nullptr; }

void scale_picture(PictureView source, std::uint8_t* bgra, std::uint32_t width, std::uint32_t height) {
  const ArgbScale scaler = libyuv_scaler();
  // Width is bounded more tightly because the destination stride is width × 4 passed as an int:
  // 0x1fffffff × 4 = 0x7ffffffc still fits.
  const bool fits_int =
      source.stride <= 0x7fffffff && width <= 0x1fffffff && source.height <= 0x7fffffff && height <= 0x7fffffff;
  if (scaler == nullptr || !fits_int ||
      scaler(source.pixels, static_cast<int>(source.stride), static_cast<int>(source.width),
             static_cast<int>(source.height), bgra, static_cast<int>(width * 4), static_cast<int>(width),
             static_cast<int>(height), kFilterBox) != 0) {
    scale_down(source, bgra, width, height);
    return;
  }
  // libyuv averages the fourth byte too, which X leaves undefined.
  const std::size_t count = std::size_t{width} * height;
  for (std::size_t i = 0; i < count; i++) {
    std::uint32_t word;
    std::memcpy(&word, bgra + i * 4, 4);
    // On a little-endian host the fourth byte is the word's top byte, so this sets alpha to 255.
    word |= 0xff000000u;
    std::memcpy(bgra + i * 4, &word, 4);
  }
}

}  // namespace tessorin::capture::linux_backend
