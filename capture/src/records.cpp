/*
 * Builds the JavaScript objects that callers receive for a capture source, a video frame and an
 * audio chunk. Each function first converts every field to a napi_value through TESSORIN_TRY, then
 * assembles the values under fixed camelCase keys with make_record. Frames and chunks are taken by
 * value so that their byte buffers can be moved into buffer_from_bytes.
 */
#include "records.hpp"

#include "napi/external_buffer.hpp"
#include "napi/js_values.hpp"

namespace tessorin::capture {

using napi::make_bool;
using napi::make_double;
using napi::make_int32;
using napi::make_record;
using napi::make_string;
using napi::make_uint32;

// Produces the keys id, name, kind, x, y, width, height, scale and primary.
Result<napi_value, HostError> make_source_record(napi_env env, const Source& source) {
  TESSORIN_TRY(id, make_string(env, source.id));
  TESSORIN_TRY(name, make_string(env, source.name));
  // Any kind other than SourceKind::Window is reported as "display".
  TESSORIN_TRY(kind, make_string(env, source.kind == SourceKind::Window ? "window" : "display"));
  // Position goes out as signed 32-bit numbers, while size goes out as unsigned.
  TESSORIN_TRY(x, make_int32(env, source.x));
  TESSORIN_TRY(y, make_int32(env, source.y));
  TESSORIN_TRY(width, make_uint32(env, source.width));
  TESSORIN_TRY(height, make_uint32(env, source.height));
  TESSORIN_TRY(scale, make_double(env, source.scale));
  TESSORIN_TRY(primary, make_bool(env, source.primary));
  return make_record(env, {{"id", id},
                           {"name", name},
                           {"kind", kind},
                           {"x", x},
                           {"y", y},
                           {"width", width},
                           {"height", height},
                           {"scale", scale},
                           {"primary", primary}});
}

// The frame is a by-value parameter, so moving its pixels out leaves the caller's frame untouched.
Result<napi_value, HostError> make_frame_record(napi_env env, Frame frame) {
  // This is the only place frame is moved from; the remaining fields are plain values read
  // afterwards.
  TESSORIN_TRY(data, napi::buffer_from_bytes(env, std::move(frame.pixels)));
  TESSORIN_TRY(width, make_uint32(env, frame.width));
  TESSORIN_TRY(height, make_uint32(env, frame.height));
  TESSORIN_TRY(format, make_string(env, pixel_format_name(frame.format)));
  // The C++ field timestamp_us is exposed to JavaScript as timestampUs, a double.
  TESSORIN_TRY(timestamp, make_double(env, frame.timestamp_us));
  TESSORIN_TRY(sequence, make_uint32(env, frame.sequence));
  return make_record(env, {{"data", data},
                           {"width", width},
                           {"height", height},
                           {"format", format},
                           {"timestampUs", timestamp},
                           {"sequence", sequence}});
}

// Produces the keys data, channels, sampleRate, frames and timestampUs, with the sample bytes
// moved out of chunk.data.
Result<napi_value, HostError> make_audio_record(napi_env env, AudioChunkBytes chunk) {
  TESSORIN_TRY(data, napi::buffer_from_bytes(env, std::move(chunk.data)));
  TESSORIN_TRY(channels, make_uint32(env, chunk.channels));
  TESSORIN_TRY(sample_rate, make_uint32(env, chunk.sample_rate));
  TESSORIN_TRY(frames, make_uint32(env, chunk.frames));
  TESSORIN_TRY(timestamp, make_double(env, chunk.timestamp_us));
  return make_record(env, {{"data", data},
                           {"channels", channels},
                           {"sampleRate", sample_rate},
                           {"frames", frames},
                           {"timestampUs", timestamp}});
}

}  // namespace tessorin::capture
