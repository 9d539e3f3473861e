#pragma once

#include <optional>

#include "byte_buffer.hpp"
#include "pixels.hpp"
#include "port/sample_buffer.hpp"

namespace tessorin::capture::sck {

// Copies a locked pixel buffer into a new tightly packed buffer in the layout of `format` (the
// format the stream was configured with; the buffer's own is not looked at): "bgra" from the
// base address, "nv12" from planes 0 and 1, each row without the padding beyond its width.
// Nothing when a base address is missing or memory runs out.
std::optional<ByteBuffer> copy_locked_picture(const ImageBuffer& image, PixelFormat format);

}  // namespace tessorin::capture::sck
