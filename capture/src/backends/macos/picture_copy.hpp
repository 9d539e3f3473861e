#pragma once

#include <optional>

#include "byte_buffer.hpp"
#include "picture_geometry.hpp"
#include "pixels.hpp"
#include "port/sample_buffer.hpp"

namespace tessorin::capture::sck {

// Copies a locked pixel buffer into a new tightly packed buffer in the layout of `format` (the
// format the stream was configured with): "bgra" from the base address of a packed 'BGRA'
// buffer, "nv12" from planes 0 and 1 of a two-plane '420v' buffer, each row without the padding
// beyond its width. Nothing, and not a byte read, when the buffer is in another format or shape,
// a base address is missing, a row stride is shorter than the row, or memory runs out.
std::optional<ByteBuffer> copy_locked_picture(const ImageBuffer& image, PixelFormat format);

}  // namespace tessorin::capture::sck
