#include "audio_chunk_bytes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tessorin::capture {
namespace {

AudioChunk chunk_of(std::size_t samples, std::uint16_t channels) {
  AudioChunk chunk;
  for (std::size_t i = 0; i < samples; ++i) chunk.samples.push_back(static_cast<float>(i) * 0.25f - 1.0f);
  chunk.channels = channels;
  chunk.sample_rate = 48000;
  chunk.timestamp_us = 1234.5;
  return chunk;
}

TEST(AudioChunkBytes, CopiesTheSamplesAndCountsWholeFrames) {
  struct Case {
    std::size_t samples;
    std::uint16_t channels;
    std::uint32_t frames;
  };
  const Case cases[] = {
      {960, 2, 480},  // the usual stereo chunk: 3840 bytes
      {5, 2, 2},      // a remainder is dropped
      {7, 0, 7},      // no channel count reads as one channel
      {0, 2, 0},      // an empty chunk is not a failure
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples, " << c.channels << " channels");
    const AudioChunk chunk = chunk_of(c.samples, c.channels);
    std::optional<AudioChunkBytes> bytes = AudioChunkBytes::from(chunk);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->frames, c.frames);
    EXPECT_EQ(bytes->channels, c.channels);
    EXPECT_EQ(bytes->sample_rate, 48000u);
    EXPECT_EQ(bytes->timestamp_us, 1234.5);
    ASSERT_EQ(bytes->data.size(), c.samples * 4);
    if (c.samples != 0) {
      EXPECT_EQ(std::memcmp(bytes->data.data(), chunk.samples.data(), c.samples * 4), 0);
    }
  }
}

TEST(AudioChunkBytes, NothingWhenTheBytesCannotBeAllocated) {
  // Never an empty Buffer that claims 480 frames.
  const auto out_of_memory = [](std::size_t) { return ByteBuffer(); };
  EXPECT_FALSE(AudioChunkBytes::from(chunk_of(960, 2), out_of_memory).has_value());
}

}  // namespace
}  // namespace tessorin::capture
