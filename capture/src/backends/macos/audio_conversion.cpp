#include "audio_conversion.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "sample_time.hpp"
#include "saturating_casts.hpp"

namespace tessorin::capture::sck {
namespace {

// Planes of `frames` floats, one per channel, as frame after frame of `channels` values; values
// the block does not hold are 0.
std::vector<float> interleave_planes(const std::vector<float>& planes, std::uint64_t frames, std::uint64_t channels) {
  std::vector<float> out(frames * channels, 0.0f);
  for (std::uint64_t c = 0; c < channels; ++c) {
    for (std::uint64_t k = 0; k < frames; ++k) {
      const std::uint64_t from = c * frames + k;
      if (from < planes.size()) out[k * channels + c] = planes[from];
    }
  }
  return out;
}

}  // namespace

std::optional<AudioChunk> audio_chunk_from_sample(const SampleBuffer& sample) {
  const Owned<AudioFormatDescription> format = sample.format_description();
  if (!format) return std::nullopt;
  const std::optional<AudioStreamBasicDescription> description = format->stream_basic_description();
  if (!description) return std::nullopt;

  const std::uint64_t channels = description->channels_per_frame;
  const std::uint64_t channels_at_least_one = std::max<std::uint64_t>(channels, 1);
  const std::uint64_t frames = static_cast<std::uint64_t>(std::max<std::int64_t>(sample.num_samples(), 0));

  const Owned<BlockBuffer> data = sample.data_buffer();
  if (!data) return std::nullopt;
  const std::size_t float_count = data->data_length() / sizeof(float);
  std::vector<float> floats(float_count);
  if (data->copy_data_bytes(0, float_count * sizeof(float), floats.data()) != 0) return std::nullopt;

  const bool planar = (description->format_flags & kAudioFormatFlagIsNonInterleaved) != 0 && channels >= 2;
  if (planar) {
    floats = interleave_planes(floats, frames, channels);
  } else {
    floats.resize(std::min<std::uint64_t>(frames * channels_at_least_one, floats.size()));
  }

  AudioChunk chunk;
  chunk.samples = std::move(floats);
  chunk.timestamp_us = sample_timestamp_us(sample);
  chunk.sample_rate = saturate_to_u32(description->sample_rate);
  chunk.channels = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(channels_at_least_one, std::numeric_limits<std::uint16_t>::max()));
  return chunk;
}

}  // namespace tessorin::capture::sck
