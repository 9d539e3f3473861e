#pragma once

#include <node_api.h>

#include "capture_types.hpp"
#include "result.hpp"

namespace tessorin::capture {

// An audio chunk as it travels to JavaScript: samples already copied into bytes.
struct AudioChunkBytes {
  ByteBuffer data;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t frames = 0;
  double timestamp_us = 0;

  static AudioChunkBytes from(AudioChunk chunk);
};

// JavaScript records, built on the JavaScript thread. The frame's and chunk's bytes become the
// memory of their Buffer.
Result<napi_value, HostError> make_source_record(napi_env env, const Source& source);
Result<napi_value, HostError> make_sources_array(napi_env env, const std::vector<Source>& sources);
Result<napi_value, HostError> make_frame_record(napi_env env, Frame frame);
Result<napi_value, HostError> make_audio_record(napi_env env, AudioChunkBytes chunk);

}  // namespace tessorin::capture
