#pragma once

#include <node_api.h>

#include <memory>

#include "input_event_sink.hpp"
#include "napi/callback_channel.hpp"

namespace tessorin::input {

// The sink of one session: batches go to onEvents, errors to onError, each as one queued call
// on its own callback channel. Sends never block; once the host has finalised a channel, what
// is sent to it is dropped. Letting go of the sink releases both channels.
class ChannelSink final : public InputEventSink {
 public:
  // Wraps onEvents, then onError; a channel already made is released if the second fails.
  static Result<std::shared_ptr<ChannelSink>, HostError> create(napi_env env, napi_value on_events,
                                                                napi_value on_error);

  void deliver_batch(std::vector<InputEvent> batch) override;
  void deliver_error(CodedError error) override;

 private:
  ChannelSink(std::shared_ptr<napi::CallbackChannel> events, std::shared_ptr<napi::CallbackChannel> errors)
      : events_(std::move(events)), errors_(std::move(errors)) {}

  std::shared_ptr<napi::CallbackChannel> events_;
  std::shared_ptr<napi::CallbackChannel> errors_;
};

}  // namespace tessorin::input
