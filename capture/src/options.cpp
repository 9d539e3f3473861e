/*
 * Turns a JavaScript ScreenCaptureOptions object into ScreenOptions in two steps.
 * read_screen_options copies each property into an optional through TESSORIN_TRY, and
 * normalize_screen_options then fills in defaults and checks the format against
 * parse_pixel_format.
 */
#include "options.hpp"

#include "napi/optional_property.hpp"

namespace tessorin::capture {

Result<RawScreenOptions, HostError> read_screen_options(napi_env env, napi_value options) {
  const napi::OptionsRecord record(env, options, "ScreenCaptureOptions");
  RawScreenOptions raw;
  TESSORIN_TRY(max_width, record.read<std::uint32_t>("maxWidth", napi::to_clamped_uint32));
  TESSORIN_TRY(max_height, record.read<std::uint32_t>("maxHeight", napi::to_clamped_uint32));
  TESSORIN_TRY(fps, record.read<std::uint32_t>("fps", napi::to_clamped_uint32));
  TESSORIN_TRY(format, record.read<std::string>("format", napi::to_string));
  TESSORIN_TRY(show_cursor, record.read<bool>("showCursor", napi::to_bool));
  raw.max_width = max_width;
  raw.max_height = max_height;
  raw.fps = fps;
  raw.format = std::move(format);
  raw.show_cursor = show_cursor;
  return raw;
}

Result<ScreenOptions, HostError> normalize_screen_options(const RawScreenOptions& raw) {
  ScreenOptions options;
  // A missing maxWidth or maxHeight becomes 0.
  options.max_width = raw.max_width.value_or(0);
  options.max_height = raw.max_height.value_or(0);
  // A missing fps takes kDefaultFrameRate; a given fps always goes through clamp_frame_rate.
  options.fps = raw.fps ? clamp_frame_rate(*raw.fps) : kDefaultFrameRate;
  // The cursor is shown unless showCursor is explicitly false.
  options.show_cursor = raw.show_cursor.value_or(true);
  if (raw.format) {
    auto format = parse_pixel_format(*raw.format);
    if (!format) {
      // For example, format "abc" gives status kStatusInvalidArg, the message "[INVALID_ARGUMENT]
      // unknown pixel format abc" and domain InvalidArgument.
      return HostError{kStatusInvalidArg, "[INVALID_ARGUMENT] unknown pixel format " + *raw.format, nullptr,
                       ErrorCode::InvalidArgument};
    }
    options.format = *format;
  }
  return options;
}

}  // namespace tessorin::capture
