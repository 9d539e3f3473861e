#pragma once

#include <optional>

#include "capture_types.hpp"
#include "port/sample_buffer.hpp"

namespace tessorin::capture::sck {

// An audio sample as a chunk of interleaved 32-bit floats: interleaved data as it comes (cut to
// frames × channels values), planar data of two or more channels interleaved with zeros where the
// block is short. The channel count is at least 1. Nothing when the sample has no format
// description, stream description or data, or its data cannot be copied.
std::optional<AudioChunk> audio_chunk_from_sample(const SampleBuffer& sample);

}  // namespace tessorin::capture::sck
