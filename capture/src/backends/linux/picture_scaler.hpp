#pragma once

#include <cstdint>

#include "picture_ops.hpp"

namespace tessorin::capture::linux_backend {

// Scales a BGRX picture down into a BGRA frame with alpha 255, averaging the source pixels each
// frame pixel covers. Uses libyuv's box filter (ARGBScale), loaded at run time, where libyuv is
// installed: it is the well-kept scaler for this job and several times faster than our portable
// scale_down, which serves where it is missing.
void scale_picture(PictureView source, std::uint8_t* bgra, std::uint32_t width, std::uint32_t height);

// Whether scale_picture runs on libyuv in this process.
bool scaling_uses_libyuv();

}  // namespace tessorin::capture::linux_backend
