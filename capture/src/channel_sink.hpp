#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>

#include "audio_chunk_bytes.hpp"
#include "capture_backend.hpp"
#include "frame_memory.hpp"
#include "napi/channel_sink.hpp"

namespace tessorin::capture {

// At most this many frames of one session wait for, or run in, onFrame.
inline constexpr std::uint32_t kMaxFramesInFlight = 3;

// A queued frame. Destroying it is the frame-done action, so the in-flight count is given back
// exactly once: after onFrame returned, or when the frame is dropped on the way.
struct FrameDelivery {
  using Item = FrameDelivery;
  static Result<napi_value, HostError> record(napi_env env, FrameDelivery& item);
  // Through the environment's JavaScript frame builder when capture.js gave it one
  // (js_frame_builder.hpp), else as record() and one call.
  static void call(napi_env env, napi_value on_frame, FrameDelivery& item);
  static constexpr napi::CallbackExceptions kExceptions = napi::CallbackExceptions::Drop;
  // The session's last frame has been delivered: its dropped frames need not wait for the next.
  static void closed(napi_env env);

  FrameDelivery(Frame f, std::shared_ptr<std::atomic<std::uint32_t>> counter)
      : frame(std::move(f)), in_flight(std::move(counter)) {}
  FrameDelivery(FrameDelivery&&) = default;
  ~FrameDelivery() {
    if (in_flight) in_flight->fetch_sub(1);
  }

  Frame frame;
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight;
};

// Audio chunks are copied into bytes on the way, and never dropped.
struct AudioDelivery {
  using Item = AudioChunkBytes;
  static Result<std::optional<AudioChunkBytes>, CodedError> queued_form(AudioChunk chunk);
  static Result<napi_value, HostError> record(napi_env env, AudioChunkBytes& chunk);
  static constexpr napi::CallbackExceptions kExceptions = napi::CallbackExceptions::ReportToHost;
};

// The sink of a screen session: frames go to onFrame (at most kMaxFramesInFlight at a time, the
// rest dropped), errors to onError.
class ChannelScreenSink final : public napi::ChannelSink<Frame, FrameDelivery, ScreenEventSink> {
 public:
  using ChannelSink::ChannelSink;
  bool accepts_frame() const override;

 private:
  void deliver_item(Frame frame) override;

  // Shared with every queued frame, which gives its count back once onFrame has returned.
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  // Frame memory is cached for reuse while a screen session runs.
  frame_memory::CacheUse frame_cache_;
};

// The sink of a system-audio session: chunks go to onAudio, errors to onError.
using ChannelAudioSink = napi::ChannelSink<AudioChunk, AudioDelivery>;

}  // namespace tessorin::capture
