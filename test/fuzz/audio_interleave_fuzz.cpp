// Audio samples whose buffer lists have any number of buffers of any length and channel count,
// interleaved or planar: a list that matches the description becomes a chunk of values taken
// from the right places (zeros where a plane is short), any other gives no chunk, and no buffer
// is ever read past its end (each sits in an allocation of exactly its size).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "backends/macos/audio_conversion.hpp"
#include "fuzz_check.hpp"

using namespace tessorin::capture;
using namespace tessorin::capture::sck;

namespace {

// The description is fixed. retain and release do nothing because the object lives on the stack of
// the fuzz function.
class Format final : public AudioFormatDescription {
 public:
  explicit Format(AudioStreamBasicDescription description) : description_(description) {}
  void retain() override {}
  void release() override {}
  std::optional<AudioStreamBasicDescription> stream_basic_description() const override { return description_; }

 private:
  const AudioStreamBasicDescription description_;
};

// Each buffer is copied into its own heap allocation of exactly its size, so any read past its end
// leaves that allocation.
class Buffers final : public AudioBufferList {
 public:
  void add(const std::vector<std::uint8_t>& bytes, std::uint32_t channels) {
    storage_.push_back(std::make_unique<std::uint8_t[]>(bytes.size()));
    // The copy is skipped when the buffer is empty, where bytes.data() may be null.
    if (!bytes.empty()) std::memcpy(storage_.back().get(), bytes.data(), bytes.size());
    // The view points into the unique_ptr's array, which stays put when storage_ grows, so earlier
    // views remain valid.
    views_.push_back({storage_.back().get(), bytes.size(), channels});
  }
  void retain() override {}
  void release() override {}
  std::span<const AudioBufferView> buffers() const override { return views_; }

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> storage_;
  std::vector<AudioBufferView> views_;
};

// The sample keeps its parts alive itself; the Owned references it hands out retain nothing.
class Sample final : public SampleBuffer {
 public:
  Sample(Format* format, Buffers* buffers, std::int64_t frames) : format_(format), buffers_(buffers), frames_(frames) {}
  Owned<ImageBuffer> image_buffer() const override { return {}; }
  std::optional<std::int64_t> frame_status() const override { return std::nullopt; }
  double presentation_time_seconds() const override { return 1.0; }
  Owned<AudioFormatDescription> format_description() const override {
    return Owned<AudioFormatDescription>::adopt(format_);
  }
  std::int64_t num_samples() const override { return frames_; }
  Owned<AudioBufferList> audio_buffer_list() const override { return Owned<AudioBufferList>::adopt(buffers_); }

 private:
  Format* format_;
  Buffers* buffers_;
  std::int64_t frames_;
};

// Callers must keep (index+1)·4 within bytes.size(). memcpy reads a float at any byte alignment.
float float_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  float value = 0;
  std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof(float));
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  AudioStreamBasicDescription description;
  // The range includes 0 channels and counts larger than any single buffer's channel count, which
  // is at most 3.
  description.channels_per_frame = input.ConsumeIntegralInRange<std::uint32_t>(0, 9);
  description.format_flags = input.ConsumeBool() ? kAudioFormatFlagIsNonInterleaved : 0;
  description.sample_rate = input.ConsumeFloatingPoint<double>();
  // The platform's sample counts are frames per channel of a real block; negative ones are read as 0.
  const auto frames = input.ConsumeIntegralInRange<std::int64_t>(-4, 600);
  const auto buffer_count = input.ConsumeIntegralInRange<std::size_t>(0, 9);
  std::vector<std::vector<std::uint8_t>> held;
  std::vector<std::uint32_t> held_channels;
  Buffers buffers;
  for (std::size_t i = 0; i < buffer_count; ++i) {
    held_channels.push_back(input.ConsumeIntegralInRange<std::uint32_t>(0, 3));
    // Lengths run from 0 to 2800 bytes and need not be a multiple of four. ConsumeBytes returns
    // fewer bytes once the input runs out.
    held.push_back(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 4 * 700)));
    buffers.add(held.back(), held_channels.back());
  }

  Format format(description);
  const Sample sample(&format, &buffers, frames);
  const std::optional<AudioChunk> chunk = audio_chunk_from_sample(sample);

  // A description with 0 channels is treated as mono.
  const std::uint64_t channels = std::max<std::uint32_t>(description.channels_per_frame, 1);
  const std::uint64_t frame_count = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
  // Planar requires both the non-interleaved flag and at least 2 channels, so a mono
  // non-interleaved stream is checked as interleaved.
  const bool planar = description.format_flags != 0 && channels >= 2;
  // Planar needs one buffer per channel, each declaring exactly 1 channel. Interleaved needs a
  // single buffer whose channel count, with 0 read as 1, equals channels. held_channels[0] is
  // reached only when there is exactly one buffer.
  const bool matches = planar ? buffer_count == channels && std::all_of(held_channels.begin(), held_channels.end(),
                                                                        [](std::uint32_t c) { return c == 1; })
                              : buffer_count == 1 && std::max<std::uint32_t>(held_channels[0], 1) == channels;
  FUZZ_CHECK(chunk.has_value() == matches);
  if (!chunk) return 0;

  FUZZ_CHECK(chunk->channels == channels);
  // Comparing bits makes NaN payloads and −0 match exactly, where == would fail or conflate them.
  const auto same_bits = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  if (planar) {
    FUZZ_CHECK(chunk->samples.size() == frame_count * channels);
    for (std::uint64_t k = 0; k < frame_count; ++k) {
      for (std::uint64_t c = 0; c < channels; ++c) {
        const std::vector<std::uint8_t>& plane = held[c];
        // A plane yields only whole floats, with trailing partial bytes ignored, and frames beyond
        // its end read as 0.
        const float expected = k < plane.size() / sizeof(float) ? float_at(plane, k) : 0.0f;
        FUZZ_CHECK(same_bits(chunk->samples[k * channels + c], expected));
      }
    }
  } else {
    const std::vector<std::uint8_t>& values = held[0];
    // With 100 frames and 2 channels, a 600-byte buffer holds 150 whole floats, so the chunk has
    // 150 samples rather than 200.
    FUZZ_CHECK(chunk->samples.size() == std::min<std::uint64_t>(frame_count * channels, values.size() / sizeof(float)));
    for (std::size_t i = 0; i < chunk->samples.size(); ++i)
      FUZZ_CHECK(same_bits(chunk->samples[i], float_at(values, i)));
  }
  return 0;
}
