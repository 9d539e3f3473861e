#include "channel_sink.hpp"

#include "napi/js_errors.hpp"
#include "records.hpp"

namespace tessorin::input {
namespace {

struct EventBatch {
  std::vector<InputEvent> events;
};

// Runs on the JavaScript thread, or with a null env while the host tears the function down; the
// item is freed either way. A record that cannot be built goes to the host's uncaught-exception
// handling instead of the callback, and so does an exception the callback throws.
template <typename Item, typename Build>
void deliver_item(napi_env env, napi_value callback, void* data, Build build) {
  std::unique_ptr<Item> item(static_cast<Item*>(data));
  if (env == nullptr || callback == nullptr) return;
  auto argument = build(env, *item);
  if (!argument) {
    napi::raise_fatal(env, argument.error());
    return;
  }
  napi::call_callback(env, callback, argument.value(), napi::CallbackExceptions::ReportToHost);
}

void call_on_events(napi_env env, napi_value callback, void*, void* data) {
  deliver_item<EventBatch>(env, callback, data,
                           [](napi_env env, const EventBatch& batch) { return make_event_array(env, batch.events); });
}

void call_on_error(napi_env env, napi_value callback, void*, void* data) {
  deliver_item<CodedError>(env, callback, data,
                           [](napi_env env, const CodedError& error) { return napi::make_error_record(env, error); });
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
