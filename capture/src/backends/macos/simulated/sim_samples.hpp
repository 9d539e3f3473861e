#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "../port/sample_buffer.hpp"
#include "sim_object.hpp"
#include "sim_scene.hpp"

namespace tessorin::capture::sck::sim {

// A pixel buffer in 'BGRA' (one packed plane) or '420v' (luma, then interleaved chroma at half
// size), every row padded. The bytes may be read only while locked.
class SimImageBuffer final : public SimObject<ImageBuffer> {
 public:
  SimImageBuffer(SimulatedMac& mac, std::uint32_t width, std::uint32_t height, std::uint32_t pixel_format,
                 std::size_t row_padding, std::size_t stride_shortfall, bool lock_fails);

  std::int32_t lock_base_address_read_only() override;
  void unlock_base_address_read_only() override;
  std::uint32_t pixel_format() const override { return pixel_format_; }
  std::size_t plane_count() const override { return planar() ? planes_.size() : 0; }
  std::size_t width() const override { return width_; }
  std::size_t height() const override { return height_; }
  std::size_t bytes_per_row() const override;
  const std::uint8_t* base_address() const override;
  std::size_t bytes_per_row_of_plane(std::size_t plane) const override;
  const std::uint8_t* base_address_of_plane(std::size_t plane) const override;

 private:
  struct Plane {
    std::size_t bytes_per_row;
    std::vector<std::uint8_t> bytes;
  };
  bool planar() const { return pixel_format_ == kPixelFormatYuv420VideoRange; }
  bool check_locked(const char* call) const;
  std::size_t reported_stride(const Plane& plane) const {
    return plane.bytes_per_row > stride_shortfall_ ? plane.bytes_per_row - stride_shortfall_ : 0;
  }
  void dealloc() override { planes_.clear(); }

  const std::size_t width_;
  const std::size_t height_;
  const std::uint32_t pixel_format_;
  const std::size_t stride_shortfall_;
  const bool lock_fails_;
  // What a planar buffer's base address leads to, as on the real system: a short table that
  // describes the planes, not pixels.
  std::vector<std::uint8_t> plane_table_ = std::vector<std::uint8_t>(16, 0xAB);
  int locks_ = 0;  // used by one thread at a time
  std::vector<Plane> planes_;
};

class SimAudioFormatDescription final : public SimObject<AudioFormatDescription> {
 public:
  SimAudioFormatDescription(SimulatedMac& mac, std::optional<AudioStreamBasicDescription> description)
      : SimObject(mac, "audio format description"), description_(description) {}
  std::optional<AudioStreamBasicDescription> stream_basic_description() const override;

 private:
  const std::optional<AudioStreamBasicDescription> description_;
};

// A buffer list with the block that holds its buffers.
class SimAudioBufferList final : public SimObject<AudioBufferList> {
 public:
  SimAudioBufferList(SimulatedMac& mac, const std::vector<SimAudioBuffer>& buffers, std::size_t gap_bytes);
  std::span<const AudioBufferView> buffers() const override;

 private:
  void dealloc() override;
  std::vector<std::uint8_t> block_;
  std::vector<AudioBufferView> views_;
};

// A sample as the framework hands it over: it holds one reference to each of its parts and
// releases them when it goes, after the callback.
class SimSampleBuffer final : public SampleBuffer {
 public:
  SimSampleBuffer(double presentation_seconds, std::int64_t num_samples, Owned<ImageBuffer> image,
                  Owned<AudioFormatDescription> format, Owned<AudioBufferList> audio,
                  std::optional<std::int64_t> frame_status = std::nullopt)
      : presentation_seconds_(presentation_seconds),
        frame_status_(frame_status),
        num_samples_(num_samples),
        image_(std::move(image)),
        format_(std::move(format)),
        audio_(std::move(audio)) {}

  Owned<ImageBuffer> image_buffer() const override { return image_.share(); }
  std::optional<std::int64_t> frame_status() const override { return frame_status_; }
  double presentation_time_seconds() const override { return presentation_seconds_; }
  Owned<AudioFormatDescription> format_description() const override { return format_.share(); }
  std::int64_t num_samples() const override { return num_samples_; }
  Owned<AudioBufferList> audio_buffer_list() const override { return audio_.share(); }

 private:
  const double presentation_seconds_;
  const std::optional<std::int64_t> frame_status_;
  const std::int64_t num_samples_;
  const Owned<ImageBuffer> image_;
  const Owned<AudioFormatDescription> format_;
  const Owned<AudioBufferList> audio_;
};

}  // namespace tessorin::capture::sck::sim
