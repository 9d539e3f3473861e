#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "byte_buffer.hpp"
#include "errors.hpp"
#include "permission_status.hpp"
#include "pixels.hpp"

namespace tessorin::capture {

enum class SourceKind : std::uint8_t { Display = 0, Window = 1 };

struct Source {
  std::string id;
  std::string name;
  SourceKind kind = SourceKind::Display;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
  bool primary = false;
};

// The frame rates a screen session runs at, and the rate when none is asked for.
inline constexpr std::uint32_t kMinFrameRate = 1;
inline constexpr std::uint32_t kMaxFrameRate = 120;
inline constexpr std::uint32_t kDefaultFrameRate = 30;

// 0 becomes 1 and anything above 120 becomes 120.
constexpr std::uint32_t clamp_frame_rate(std::uint32_t fps) { return std::clamp(fps, kMinFrameRate, kMaxFrameRate); }

// ScreenCaptureOptions after conversion and normalisation.
struct ScreenOptions {
  std::uint32_t max_width = 0;            // 0 = no limit
  std::uint32_t max_height = 0;           // 0 = no limit
  std::uint32_t fps = kDefaultFrameRate;  // always clamp_frame_rate's range
  PixelFormat format = PixelFormat::Bgra;
  bool show_cursor = true;
};

// One video frame or thumbnail; the pixels are laid out as the format says, with no row padding.
struct Frame {
  ByteBuffer pixels;
  double timestamp_us = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t sequence = 0;
  PixelFormat format = PixelFormat::Bgra;
};

// Interleaved 32-bit float samples.
struct AudioChunk {
  std::vector<float> samples;
  double timestamp_us = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

using tessorin::PermissionStatus;

using ScreenEvent = std::variant<Frame, CodedError>;  // what a ScreenEventSink takes
using AudioEvent = std::variant<AudioChunk, CodedError>;

}  // namespace tessorin::capture
