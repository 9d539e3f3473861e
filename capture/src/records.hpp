#pragma once

#include <node_api.h>

#include "audio_chunk_bytes.hpp"
#include "capture_types.hpp"
#include "result.hpp"

namespace tessorin::capture {

// JavaScript records, built on the JavaScript thread. The frame's and chunk's bytes become the
// memory of their Buffer.
Result<napi_value, HostError> make_source_record(napi_env env, const Source& source);
Result<napi_value, HostError> make_frame_record(napi_env env, Frame frame);
Result<napi_value, HostError> make_audio_record(napi_env env, AudioChunkBytes chunk);

}  // namespace tessorin::capture
