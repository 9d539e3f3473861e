/*
 * Turns a captured audio chunk into the byte form handed to JavaScript. The float samples are
 * copied into a buffer from the given allocator, and the chunk's channels, rate and timestamp are
 * carried over.
 */
#include "audio_chunk_bytes.hpp"

#include <algorithm>
#include <cstring>

namespace tessorin::capture {

std::optional<AudioChunkBytes> AudioChunkBytes::from(AudioChunk chunk, Allocate allocate) {
  AudioChunkBytes bytes;
  const std::size_t byte_count = chunk.samples.size() * sizeof(float);
  if (byte_count != 0) {
    bytes.data = allocate(byte_count);
    if (bytes.data.size() != byte_count) return std::nullopt;
    std::memcpy(bytes.data.data(), chunk.samples.data(), byte_count);
  }
  bytes.channels = chunk.channels;
  bytes.sample_rate = chunk.sample_rate;
  // For example, 1024 samples over 2 channels give 512 frames. A channel count of zero divides by
  // 1 instead of 0.
  bytes.frames = static_cast<std::uint32_t>(chunk.samples.size() / std::max<std::size_t>(chunk.channels, 1));
  bytes.timestamp_us = chunk.timestamp_us;
  return bytes;
}

}  // namespace tessorin::capture
