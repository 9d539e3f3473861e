#include "sinks.hpp"

#include "napi/js_errors.hpp"
#include "records.hpp"

namespace tessorin::capture {
namespace {

// A queued frame. Destroying it is the frame-done action, so the in-flight count is given back
// exactly once: after onFrame returned, or when the frame is dropped on the way.
struct FrameDelivery {
  Frame frame;
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight;

  FrameDelivery(Frame f, std::shared_ptr<std::atomic<std::uint32_t>> counter)
      : frame(std::move(f)), in_flight(std::move(counter)) {}
  ~FrameDelivery() { in_flight->fetch_sub(1); }
  FrameDelivery(const FrameDelivery&) = delete;
  FrameDelivery& operator=(const FrameDelivery&) = delete;
};

void call_frame(napi_env env, napi_value callback, void*, void* data) {
  napi::deliver_queued<FrameDelivery>(
      env, callback, data,
      [](napi_env env, FrameDelivery& item) { return make_frame_record(env, std::move(item.frame)); },
      napi::CallbackExceptions::Drop);
}

void call_audio(napi_env env, napi_value callback, void*, void* data) {
  napi::deliver_queued<AudioChunkBytes>(
      env, callback, data,
      [](napi_env env, AudioChunkBytes& chunk) { return make_audio_record(env, std::move(chunk)); },
      napi::CallbackExceptions::ReportToHost);
}

}  // namespace

Result<std::shared_ptr<napi::CallbackChannel>, HostError> create_channel(napi_env env, napi_value function,
                                                                         ChannelKind kind) {
  switch (kind) {
    case ChannelKind::Frame:
      return napi::CallbackChannel::create(env, function, call_frame);
    case ChannelKind::Audio:
      return napi::CallbackChannel::create(env, function, call_audio);
    case ChannelKind::Error:
      break;
  }
  return napi::create_error_channel(env, function);
}

void ChannelScreenSink::deliver_item(Frame frame) {
  // Frames of one session come from one thread at a time, so the test and the increment
  // do not race with each other; only the decrements come from the JavaScript thread.
  if (!accepts_frame()) return;  // dropped: the sequence shows the gap
  in_flight_->fetch_add(1);
  frames_->send(std::make_unique<FrameDelivery>(std::move(frame), in_flight_));
}

bool ChannelScreenSink::accepts_frame() const { return in_flight_->load() < kMaxFramesInFlight; }

void ChannelAudioSink::deliver_item(AudioChunk chunk) {
  std::optional<AudioChunkBytes> bytes = AudioChunkBytes::from(std::move(chunk));
  if (!bytes) {
    report(CodedError{ErrorCode::Failed, "could not allocate an audio chunk"});
    return;
  }
  audio_->send(std::make_unique<AudioChunkBytes>(std::move(*bytes)));
}

}  // namespace tessorin::capture
