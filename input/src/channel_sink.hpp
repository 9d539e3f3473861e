#pragma once

#include <node_api.h>

#include <memory>

#include "input_event_sink.hpp"
#include "napi/channel_sink.hpp"

namespace tessorin::input {

// A batch on its way to onEvents, as one array of event objects: built by the environment's
// JavaScript batch builder when input.js gave it one (js_batch_builder.hpp), else here.
struct BatchDelivery {
  using Item = InputBatch;
  // onEvents never sees an empty array: an empty batch is skipped.
  static Result<std::optional<InputBatch>, CodedError> queued_form(InputBatch batch);
  static Result<napi_value, HostError> record(napi_env env, InputBatch& batch);
  static void call(napi_env env, napi_value on_events, InputBatch& batch);
  static constexpr napi::CallbackExceptions kExceptions = napi::CallbackExceptions::ReportToHost;
};

// The sink of one session: batches go to onEvents, errors to onError, each as one queued call
// on its own callback channel. Sends never block; once the host has finalised a channel, what
// is sent to it is dropped. Letting go of the sink releases both channels.
using ChannelInputSink = napi::ChannelSink<InputBatch, BatchDelivery>;

}  // namespace tessorin::input
