#pragma once

#include <optional>

#include "capture_types.hpp"
#include "port/sample_buffer.hpp"

namespace tessorin::capture::sck {

// An audio sample as a chunk of interleaved 32-bit floats, read from the sample's buffer list by
// each buffer's own address and size: interleaved data (one buffer of all channels) as it comes,
// cut to frames × channels values; planar data of two or more channels (one buffer per channel)
// interleaved, with zeros where a buffer holds fewer than the sample's frames. The channel count
// is at least 1. Nothing when the sample has no format description, stream description or
// buffer list, or when the buffers do not have the layout the stream description gives.
std::optional<AudioChunk> audio_chunk_from_sample(const SampleBuffer& sample);

}  // namespace tessorin::capture::sck
