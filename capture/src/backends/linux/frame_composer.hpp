#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "byte_buffer.hpp"
#include "capture_types.hpp"
#include "picture_ops.hpp"
#include "pixels.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend {

// Where the pointer is, in the grabbed picture's pixels, and what it looks like.
struct PointerOnPicture {
  std::int64_t x;
  std::int64_t y;
  const CursorImage* image;
};

// What goes into one frame besides the grabbed picture.
struct Composition {
  FrameSize frame;
  PixelFormat format;
  // Parts to paint over, in the picture's pixels.
  std::vector<PixelRect> covers;
  std::optional<PointerOnPicture> pointer;
};

// The frame that hands `pixels`, composed for `composition`, on to the session: the composition's
// size and format, numbered `sequence` and stamped `timestamp_us`.
Frame composed_frame(ByteBuffer pixels, const Composition& composition, double timestamp_us, std::uint32_t sequence);

// Makes frames from grabbed pictures: scales them to the frame size (box filter), draws the
// cursor with its hotspot on the pointer, paints the covers and converts to the frame's format.
// Pure pixel code; keeps a scratch picture between frames.
class FrameComposer {
 public:
  Result<ByteBuffer, std::string> compose(PictureView picture, const Composition& composition);

  // Whether the frame can be made in the picture's own pixels: a BGRA frame of the picture's size.
  static bool fits_in_place(PictureView picture, const Composition& composition);
  // Makes the frame in the (packed, writable) picture's own pixels: alpha forced (unless the
  // picture is `opaque` already), the cursor drawn, the covers painted. Whether it drew anything
  // over the picture.
  static bool compose_in_place(std::uint8_t* pixels, const Composition& composition, bool opaque);

 private:
  std::vector<std::uint8_t> scaled_;
};

}  // namespace tessorin::capture::linux_backend
