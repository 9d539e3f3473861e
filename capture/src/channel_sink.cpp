#include "channel_sink.hpp"

#include "js_frame_builder.hpp"
#include "napi/external_buffer.hpp"
#include "records.hpp"

namespace tessorin::capture {

Result<napi_value, HostError> FrameDelivery::record(napi_env env, FrameDelivery& item) {
  return make_frame_record(env, std::move(item.frame));
}

void FrameDelivery::call(napi_env env, napi_value on_frame, FrameDelivery& item) {
  if (!js_frame_builder::deliver(env, on_frame, item.frame)) napi::call_with_record<FrameDelivery>(env, on_frame, item);
}

void FrameDelivery::closed(napi_env env) { napi::collect_dropped_buffers(env); }

Result<std::optional<AudioChunkBytes>, CodedError> AudioDelivery::queued_form(AudioChunk chunk) {
  std::optional<AudioChunkBytes> bytes = AudioChunkBytes::from(std::move(chunk));
  if (!bytes) return CodedError{ErrorCode::Failed, "could not allocate an audio chunk"};
  return bytes;
}

Result<napi_value, HostError> AudioDelivery::record(napi_env env, AudioChunkBytes& chunk) {
  return make_audio_record(env, std::move(chunk));
}

void ChannelScreenSink::deliver_item(Frame frame) {
  // Frames of one session come from one thread at a time, so the test and the increment
  // do not race with each other; only the decrements come from the JavaScript thread.
  if (!accepts_frame()) return;  // dropped: the sequence shows the gap
  in_flight_->fetch_add(1);
  items().send(FrameDelivery(std::move(frame), in_flight_));
}

bool ChannelScreenSink::accepts_frame() const { return in_flight_->load() < kMaxFramesInFlight; }

}  // namespace tessorin::capture
