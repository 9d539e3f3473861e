#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>

#include "capture_backend.hpp"
#include "napi/callback_channel.hpp"

namespace tessorin::capture {

// At most this many frames of one session wait for, or run in, onFrame.
inline constexpr std::uint32_t kMaxFramesInFlight = 3;

enum class ChannelKind { Frame, Audio, Error };

// Wraps a JavaScript callback in a channel whose routine builds records of the given kind.
Result<std::shared_ptr<napi::CallbackChannel>, HostError> create_channel(napi_env env, napi_value function,
                                                                         ChannelKind kind);

class ChannelScreenSink final : public ScreenEventSink {
 public:
  ChannelScreenSink(std::shared_ptr<napi::CallbackChannel> frames, std::shared_ptr<napi::CallbackChannel> errors)
      : frames_(std::move(frames)), errors_(std::move(errors)) {}
  void deliver(ScreenEvent event) override;
  bool accepts_frame() const override;

 private:
  // Shared with every queued frame, which gives its count back once onFrame has returned.
  std::shared_ptr<std::atomic<std::uint32_t>> in_flight_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::shared_ptr<napi::CallbackChannel> frames_;
  std::shared_ptr<napi::CallbackChannel> errors_;
};

class ChannelAudioSink final : public AudioEventSink {
 public:
  ChannelAudioSink(std::shared_ptr<napi::CallbackChannel> audio, std::shared_ptr<napi::CallbackChannel> errors)
      : audio_(std::move(audio)), errors_(std::move(errors)) {}
  void deliver(AudioEvent event) override;

 private:
  std::shared_ptr<napi::CallbackChannel> audio_;
  std::shared_ptr<napi::CallbackChannel> errors_;
};

}  // namespace tessorin::capture
