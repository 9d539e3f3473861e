#include "channel_sink.hpp"

#include "napi/js_errors.hpp"
#include "records.hpp"

namespace tessorin::input {
namespace {

struct EventBatch {
  InputBatch events;
};

void call_on_events(napi_env env, napi_value callback, void*, void* data) {
  napi::deliver_queued<EventBatch>(
      env, callback, data, [](napi_env env, const EventBatch& batch) { return make_event_array(env, batch.events); },
      napi::CallbackExceptions::ReportToHost);
}

}  // namespace

Result<std::shared_ptr<ChannelInputSink>, HostError> ChannelInputSink::create(napi_env env, napi_value on_events,
                                                                              napi_value on_error) {
  TESSORIN_TRY(events, napi::CallbackChannel::create(env, on_events, call_on_events));
  TESSORIN_TRY(errors, napi::create_error_channel(env, on_error));
  return std::shared_ptr<ChannelInputSink>(new ChannelInputSink(std::move(events), std::move(errors)));
}

void ChannelInputSink::deliver_item(InputBatch batch) {
  if (batch.empty()) return;  // onEvents never sees an empty array
  events_->send(std::make_unique<EventBatch>(EventBatch{std::move(batch)}));
}

}  // namespace tessorin::input
