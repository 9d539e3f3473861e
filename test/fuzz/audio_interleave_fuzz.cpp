// Audio samples from blocks of any length, odd byte counts and short blocks included, interleaved
// or planar, become chunks of frames × channels floats taken from the right places, with zeros
// where a planar block is short.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "backends/macos/audio_conversion.hpp"
#include "fuzz_check.hpp"

using namespace tessorin::capture;
using namespace tessorin::capture::sck;

namespace {

class Format final : public AudioFormatDescription {
 public:
  explicit Format(AudioStreamBasicDescription description) : description_(description) {}
  void retain() override {}
  void release() override {}
  std::optional<AudioStreamBasicDescription> stream_basic_description() const override { return description_; }

 private:
  const AudioStreamBasicDescription description_;
};

class Block final : public BlockBuffer {
 public:
  explicit Block(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  void retain() override {}
  void release() override {}
  std::size_t data_length() const override { return bytes_.size(); }
  std::int32_t copy_data_bytes(std::size_t offset, std::size_t length, void* destination) const override {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return -1;
    if (length > 0) std::memcpy(destination, bytes_.data() + offset, length);
    return 0;
  }

 private:
  const std::vector<std::uint8_t> bytes_;
};

// The sample keeps its parts alive itself; the Owned references it hands out retain nothing.
class Sample final : public SampleBuffer {
 public:
  Sample(Format* format, Block* block, std::int64_t frames) : format_(format), block_(block), frames_(frames) {}
  Owned<ImageBuffer> image_buffer() const override { return {}; }
  std::optional<std::int64_t> frame_status() const override { return std::nullopt; }
  double presentation_time_seconds() const override { return 1.0; }
  Owned<AudioFormatDescription> format_description() const override {
    return Owned<AudioFormatDescription>::adopt(format_);
  }
  std::int64_t num_samples() const override { return frames_; }
  Owned<BlockBuffer> data_buffer() const override { return Owned<BlockBuffer>::adopt(block_); }

 private:
  Format* format_;
  Block* block_;
  std::int64_t frames_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  AudioStreamBasicDescription description;
  description.channels_per_frame = input.ConsumeIntegralInRange<std::uint32_t>(0, 9);
  description.format_flags = input.ConsumeBool() ? kAudioFormatFlagIsNonInterleaved : 0;
  description.sample_rate = input.ConsumeFloatingPoint<double>();
  // The platform's sample counts are frames per channel of a real block; negative ones are read as 0.
  const auto frames = input.ConsumeIntegralInRange<std::int64_t>(-4, 600);
  std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();
  const std::size_t floats_held = bytes.size() / sizeof(float);
  std::vector<float> held(floats_held);
  if (floats_held > 0) std::memcpy(held.data(), bytes.data(), floats_held * sizeof(float));

  Format format(description);
  Block block(std::move(bytes));
  const Sample sample(&format, &block, frames);
  const std::optional<AudioChunk> chunk = audio_chunk_from_sample(sample);
  FUZZ_CHECK(chunk.has_value());

  const std::uint64_t channels = std::max<std::uint32_t>(description.channels_per_frame, 1);
  const std::uint64_t frame_count = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
  FUZZ_CHECK(chunk->channels == channels);
  const bool planar = description.format_flags != 0 && channels >= 2;
  const auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  if (planar) {
    FUZZ_CHECK(chunk->samples.size() == frame_count * channels);
    for (std::uint64_t k = 0; k < frame_count; ++k) {
      for (std::uint64_t c = 0; c < channels; ++c) {
        const std::uint64_t from = c * frame_count + k;
        FUZZ_CHECK(same_bits(chunk->samples[k * channels + c], from < held.size() ? held[from] : 0.0f));
      }
    }
  } else {
    FUZZ_CHECK(chunk->samples.size() == std::min<std::uint64_t>(frame_count * channels, held.size()));
    for (std::size_t i = 0; i < chunk->samples.size(); ++i) FUZZ_CHECK(same_bits(chunk->samples[i], held[i]));
  }
  return 0;
}
