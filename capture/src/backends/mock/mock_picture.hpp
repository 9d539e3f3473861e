#pragma once

#include <cstdint>
#include <optional>

#include "byte_buffer.hpp"
#include "capture_types.hpp"

namespace tessorin::capture::mock {

// The synthetic picture of frame `frame_number` of a `fps` stream (a rate of 0 counts as 1), as
// a new width × height BGRA buffer: a backdrop, a top bar, three panels, a bar that crosses the
// right panels once a second and a 16-cell binary counter showing the frame number's low 16 bits;
// with `window_visible`, also the magenta rectangle of draw_window_visible_rect, in the same pass.
// Returns nothing when the buffer cannot be allocated.
std::optional<ByteBuffer> draw_mock_picture(std::uint32_t width, std::uint32_t height, SourceKind kind,
                                            std::uint32_t frame_number, std::uint32_t fps, bool window_visible = false);

// The same picture written into `bgra`, which holds width × height × 4 bytes. Each row is composed
// from its spans, so every byte is written once.
void paint_mock_picture(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, SourceKind kind,
                        std::uint32_t frame_number, std::uint32_t fps, bool window_visible = false);

// The same picture in NV12, byte for byte what bgra_to_nv12 makes of draw_mock_picture's, without
// ever holding the whole BGRA picture: each pair of rows is composed into a small buffer that stays
// in the cache and converted from there, and a pair equal to the pair above is a copy of its NV12
// rows. Returns nothing when the buffer cannot be allocated.
std::optional<ByteBuffer> draw_mock_picture_nv12(std::uint32_t width, std::uint32_t height, SourceKind kind,
                                                 std::uint32_t frame_number, std::uint32_t fps,
                                                 bool window_visible = false);

// Paints the magenta rectangle that stands for a visible window onto a picture of that size.
// A buffer smaller than width × height × 4 bytes is left alone.
void draw_window_visible_rect(ByteBuffer& picture, std::uint32_t width, std::uint32_t height);

}  // namespace tessorin::capture::mock
