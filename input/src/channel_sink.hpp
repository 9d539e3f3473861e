#pragma once

#include <node_api.h>

#include <memory>

#include "input_event_sink.hpp"
#include "napi/callback_channel.hpp"
#include "napi/channel_sink.hpp"

namespace tessorin::input {

// The sink of one session: batches go to onEvents, errors to onError, each as one queued call
// on its own callback channel. Sends never block; once the host has finalised a channel, what
// is sent to it is dropped. Letting go of the sink releases both channels.
class ChannelInputSink final : public napi::ChannelSink<InputBatch> {
 public:
  // Wraps onEvents, then onError; a channel already made is released if the second fails.
  static Result<std::shared_ptr<ChannelInputSink>, HostError> create(napi_env env, napi_value on_events,
                                                                     napi_value on_error);

 private:
  ChannelInputSink(std::shared_ptr<napi::CallbackChannel> events, std::shared_ptr<napi::CallbackChannel> errors)
      : ChannelSink(std::move(errors)), events_(std::move(events)) {}
  void deliver_item(InputBatch batch) override;

  std::shared_ptr<napi::CallbackChannel> events_;
};

}  // namespace tessorin::input
