#pragma once

#include <cstdint>
#include <vector>

namespace tessorin::capture::mock {

// The mock's system audio: a 330 Hz stereo tone at a quarter of full scale, in 10 ms chunks.
inline constexpr std::uint32_t kToneSampleRate = 48000;
inline constexpr std::uint16_t kToneChannels = 2;
inline constexpr std::uint32_t kToneFramesPerChunk = 480;
inline constexpr double kToneChunkDurationUs = 10000.0;

// Time of the first sample of chunk k, for a stream whose chunk 0 starts at start_us.
double tone_chunk_timestamp(std::uint64_t chunk, double start_us);

// The 480 frames of chunk k, interleaved left then right (960 samples). The phase runs on from
// the previous chunk.
std::vector<float> tone_chunk_samples(std::uint64_t chunk);

}  // namespace tessorin::capture::mock
