#pragma once

#include <cstdint>

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// A CMTime: value ÷ timescale seconds.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;
};

// Four-character pixel format codes.
inline constexpr std::uint32_t kPixelFormatBgra = 0x42475241;              // 'BGRA'
inline constexpr std::uint32_t kPixelFormatYuv420VideoRange = 0x34323076;  // '420v'

// The settings of a stream (SCStreamConfiguration): only the setters the backend calls. Owned by
// its creator and used by one thread; a stream takes a copy of it when it is created.
class StreamConfiguration : public PlatformObject {
 public:
  virtual void set_width(std::uint32_t width) = 0;
  virtual void set_height(std::uint32_t height) = 0;
  virtual void set_minimum_frame_interval(MediaTime interval) = 0;
  virtual void set_pixel_format(std::uint32_t four_char_code) = 0;
  virtual void set_shows_cursor(bool shows_cursor) = 0;
  virtual void set_queue_depth(std::int32_t depth) = 0;
  virtual void set_captures_audio(bool captures_audio) = 0;
  virtual void set_excludes_current_process_audio(bool excludes) = 0;
  virtual void set_sample_rate(std::int32_t sample_rate) = 0;
  virtual void set_channel_count(std::int32_t channel_count) = 0;
  // colorSpaceName = kCGColorSpaceSRGB: BGRA pictures in sRGB.
  virtual void set_srgb_color_space() = 0;
  // colorMatrix = kCGDisplayStreamYCbCrMatrix_ITU_R_709_2: '420v' pictures in BT.709.
  virtual void set_bt709_color_matrix() = 0;
};

}  // namespace tessorin::capture::sck
