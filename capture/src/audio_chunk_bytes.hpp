#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "byte_buffer.hpp"
#include "capture_types.hpp"

namespace tessorin::capture {

// An audio chunk as it travels to JavaScript: samples already copied into bytes.
struct AudioChunkBytes {
  ByteBuffer data;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t frames = 0;  // samples ÷ max(channels, 1), remainder dropped
  double timestamp_us = 0;

  using Allocate = ByteBuffer (*)(std::size_t size);

  // Copies the samples into 4 bytes each. Nothing when the bytes cannot be allocated: a chunk
  // must never claim frames that its data does not hold.
  static std::optional<AudioChunkBytes> from(AudioChunk chunk, Allocate allocate = ByteBuffer::allocate);
};

}  // namespace tessorin::capture
