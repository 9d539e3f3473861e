#include "options.hpp"

#include "napi/optional_property.hpp"

namespace tessorin::capture {
namespace {

template <typename T, typename Convert>
Result<std::optional<T>, HostError> read_option(napi_env env, napi_value options, const char* name, Convert convert) {
  return napi::read_optional_property<T>(env, options, "ScreenCaptureOptions", name, convert);
}

}  // namespace

Result<RawScreenOptions, HostError> read_screen_options(napi_env env, napi_value options) {
  RawScreenOptions raw;
  TESSORIN_TRY(max_width, read_option<std::uint32_t>(env, options, "maxWidth", napi::to_clamped_uint32));
  TESSORIN_TRY(max_height, read_option<std::uint32_t>(env, options, "maxHeight", napi::to_clamped_uint32));
  TESSORIN_TRY(fps, read_option<std::uint32_t>(env, options, "fps", napi::to_clamped_uint32));
  TESSORIN_TRY(format, read_option<std::string>(env, options, "format", napi::to_string));
  TESSORIN_TRY(show_cursor, read_option<bool>(env, options, "showCursor", napi::to_bool));
  raw.max_width = max_width;
  raw.max_height = max_height;
  raw.fps = fps;
  raw.format = std::move(format);
  raw.show_cursor = show_cursor;
  return raw;
}

Result<ScreenOptions, HostError> normalize_screen_options(const RawScreenOptions& raw) {
  ScreenOptions options;
  options.max_width = raw.max_width.value_or(0);
  options.max_height = raw.max_height.value_or(0);
  options.fps = raw.fps ? clamp_frame_rate(*raw.fps) : kDefaultFrameRate;
  options.show_cursor = raw.show_cursor.value_or(true);
  if (raw.format) {
    auto format = parse_pixel_format(*raw.format);
    if (!format) {
      return HostError{kStatusInvalidArg, "[INVALID_ARGUMENT] unknown pixel format " + *raw.format, nullptr,
                       ErrorCode::InvalidArgument};
    }
    options.format = *format;
  }
  return options;
}

}  // namespace tessorin::capture
