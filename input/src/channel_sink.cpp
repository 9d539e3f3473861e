#include "channel_sink.hpp"

#include "napi/js_errors.hpp"
#include "records.hpp"

namespace tessorin::input {
namespace {

struct EventBatch {
  std::vector<InputEvent> events;
};

void call_on_events(napi_env env, napi_value callback, void*, void* data) {
  napi::deliver_queued<EventBatch>(
      env, callback, data, [](napi_env env, const EventBatch& batch) { return make_event_array(env, batch.events); },
      napi::CallbackExceptions::ReportToHost);
}

void call_on_error(napi_env env, napi_value callback, void*, void* data) {
  napi::deliver_queued<CodedError>(
      env, callback, data, [](napi_env env, const CodedError& error) { return napi::make_error_record(env, error); },
      napi::CallbackExceptions::ReportToHost);
}

}  // namespace

Result<std::shared_ptr<ChannelSink>, HostError> ChannelSink::create(napi_env env, napi_value on_events,
                                                                    napi_value on_error) {
  TESSORIN_TRY(events, napi::CallbackChannel::create(env, on_events, call_on_events));
  TESSORIN_TRY(errors, napi::CallbackChannel::create(env, on_error, call_on_error));
  return std::shared_ptr<ChannelSink>(new ChannelSink(std::move(events), std::move(errors)));
}

void ChannelSink::deliver_batch(std::vector<InputEvent> batch) {
  if (batch.empty()) return;  // onEvents never sees an empty array
  events_->send(std::make_unique<EventBatch>(EventBatch{std::move(batch)}));
}

void ChannelSink::deliver_error(CodedError error) { errors_->send(std::make_unique<CodedError>(std::move(error))); }

}  // namespace tessorin::input
