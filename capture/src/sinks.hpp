#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>

#include "capture_backend.hpp"
#include "napi/callback_channel.hpp"
#include "napi/channel_sink.hpp"

namespace tessorin::capture {

// At most this many frames of one session wait for, or run in, onFrame.
inline constexpr std::uint32_t kMaxFramesInFlight = 3;

enum class ChannelKind { Frame, Audio, Error };

// Wraps a JavaScript callback in a channel whose routine builds records of the given kind.
Result<std::shared_ptr<napi::CallbackChannel>, HostError> create_channel(napi_env env, napi_value function,
                                                                         ChannelKind kind);

class ChannelScreenSink final : public napi::ChannelSink<Frame, ScreenEventSink> {
 public:
  ChannelScreenSink(std::shared_ptr<napi::CallbackChannel> frames, std::shared_ptr<napi::CallbackChannel> errors)
      : ChannelSink(std::move(errors)), frames_(std::move(frames)) {}
  bool accepts_frame() const override;

 private:
  void deliver_item(Frame frame) override;

  // Shared with every queued frame, which gives its count back once onFrame has returned.
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<napi::CallbackChannel> frames_;
};

class ChannelAudioSink final : public napi::ChannelSink<AudioChunk> {
 public:
  ChannelAudioSink(std::shared_ptr<napi::CallbackChannel> audio, std::shared_ptr<napi::CallbackChannel> errors)
      : ChannelSink(std::move(errors)), audio_(std::move(audio)) {}

 private:
  void deliver_item(AudioChunk chunk) override;

  std::shared_ptr<napi::CallbackChannel> audio_;
};

}  // namespace tessorin::capture
