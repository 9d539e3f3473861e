/*
 * Converts one captured audio sample into an AudioChunk of interleaved 32-bit floats.
 * audio_chunk_from_sample reads the stream description, then chooses a builder from the
 * non-interleaved flag and the channel count: interleave_planes weaves one mono buffer per channel
 * together, and interleaved_values copies a single buffer straight through. Both builders read
 * floats by byte copy through floats_in and float_at. The chunk then gets the sample's timestamp,
 * its saturated rate and its clamped channel count.
 */
#include "audio_conversion.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sample_time.hpp"
#include "saturating_casts.hpp"

namespace tessorin::capture::sck {
namespace {

// Counts whole floats only, so a byte_size of 10 gives 2 and the trailing bytes are never read.
std::size_t floats_in(const AudioBufferView& buffer) { return buffer.byte_size / sizeof(float); }

// The buffers may come without float alignment.
float float_at(const AudioBufferView& buffer, std::size_t index) {
  float value = 0;
  std::memcpy(&value, buffer.data + index * sizeof(float), sizeof(float));
  return value;
}

// One buffer per channel, each holding that channel's frames, as frame after frame of `channels`
// values; frames a buffer does not hold are 0.
std::optional<std::vector<float>> interleave_planes(std::span<const AudioBufferView> buffers, std::uint64_t frames,
                                                    std::uint64_t channels) {
  // Any other layout rejects the whole sample rather than guessing which buffer is which channel.
  if (buffers.size() != channels) return std::nullopt;
  for (const AudioBufferView& plane : buffers) {
    if (plane.channels != 1) return std::nullopt;
  }
  std::vector<float> out(frames * channels, 0.0f);
  for (std::uint64_t c = 0; c < channels; ++c) {
    const AudioBufferView& plane = buffers[c];
    // Frame k of channel c lands at k × channels + c, so with 2 channels frame 3 of channel 1
    // fills index 7.
    const std::uint64_t held = std::min<std::uint64_t>(frames, floats_in(plane));
    for (std::uint64_t k = 0; k < held; ++k) out[k * channels + c] = float_at(plane, k);
  }
  return out;
}

// One buffer with every channel's values, frame after frame: at most frames × channels of them.
std::optional<std::vector<float>> interleaved_values(std::span<const AudioBufferView> buffers, std::uint64_t frames,
                                                     std::uint64_t channels) {
  // A buffer reporting 0 channels counts as 1, matching the caller's at-least-one channel count
  // for mono streams.
  if (buffers.size() != 1 || std::max<std::uint64_t>(buffers[0].channels, 1) != channels) return std::nullopt;
  const AudioBufferView& buffer = buffers[0];
  // Takes the smaller of expected and held: with 480 frames × 2 channels and only 800 floats held,
  // the chunk has 800 values and is not padded.
  std::vector<float> out(std::min<std::uint64_t>(frames * channels, floats_in(buffer)));
  // Skipped when empty, so no copy starts from an empty buffer's address.
  if (!out.empty()) std::memcpy(out.data(), buffer.data, out.size() * sizeof(float));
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
  // A negative sample count becomes 0 frames.
  const std::uint64_t frames = static_cast<std::uint64_t>(std::max<std::int64_t>(sample.num_samples(), 0));

  const Owned<AudioBufferList> list = sample.audio_buffer_list();
  if (!list) return std::nullopt;
  // A mono non-interleaved stream has one buffer, the same layout as interleaved, so it takes the
  // single-buffer path.
  const bool planar = (description->format_flags & kAudioFormatFlagIsNonInterleaved) != 0 && channels >= 2;
  std::optional<std::vector<float>> samples = planar
                                                  ? interleave_planes(list->buffers(), frames, channels)
                                                  : interleaved_values(list->buffers(), frames, channels_at_least_one);
  if (!samples) return std::nullopt;

  AudioChunk chunk;
  chunk.samples = std::move(*samples);
  chunk.timestamp_us = sample_timestamp_us(sample);
  chunk.sample_rate = saturate_to_u32(description->sample_rate);
  chunk.channels = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(channels_at_least_one, std::numeric_limits<std::uint16_t>::max()));
  return chunk;
}

}  // namespace tessorin::capture::sck
