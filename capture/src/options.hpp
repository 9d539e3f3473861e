#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>

#include "capture_types.hpp"
#include "result.hpp"

namespace tessorin::capture {

// ScreenCaptureOptions as read, before normalisation: absent properties are empty.
struct RawScreenOptions {
  std::optional<std::uint32_t> max_width;
  std::optional<std::uint32_t> max_height;
  std::optional<std::uint32_t> fps;
  std::optional<std::string> format;
  std::optional<bool> show_cursor;
};

// Reads maxWidth, maxHeight, fps, format and showCursor, in that order. A property of the wrong
// type fails with the host's status and a message ending in "on ScreenCaptureOptions.<name>".
Result<RawScreenOptions, HostError> read_screen_options(napi_env env, napi_value options);

// Defaults, fps clamped to 1..120, and the format checked byte for byte.
Result<ScreenOptions, HostError> normalize_screen_options(const RawScreenOptions& raw);

}  // namespace tessorin::capture
