#include "mock_tone.hpp"

#include <cmath>

namespace tessorin::capture::mock {
namespace {

// 2π × 330 as the nearest single-precision value.
constexpr float kRadiansPerSecond = 2073.451171875f;
constexpr float kAmplitude = 0.25f;

}  // namespace

double tone_chunk_timestamp(std::uint64_t chunk, double start_us) {
  const std::uint64_t first_frame = kToneFramesPerChunk * chunk;
  const double offset_us = static_cast<double>(first_frame) * 1'000'000.0 / static_cast<double>(kToneSampleRate);
  return offset_us + start_us;
}

std::vector<float> tone_chunk_samples(std::uint64_t chunk) {
  const std::uint64_t first_frame = kToneFramesPerChunk * chunk;
  std::vector<float> samples;
  samples.reserve(std::size_t{kToneFramesPerChunk} * kToneChannels);
  for (std::uint32_t i = 0; i < kToneFramesPerChunk; ++i) {
    // Single precision throughout: past 2^24 frames the frame number is no longer exact, and the
    // tone is defined by that rounding too.
    const float seconds = static_cast<float>(first_frame + i) / static_cast<float>(kToneSampleRate);
    const float value = std::sin(seconds * kRadiansPerSecond) * kAmplitude;
    samples.push_back(value);
    samples.push_back(value);
  }
  return samples;
}

}  // namespace tessorin::capture::mock
