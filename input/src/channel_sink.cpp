#include "channel_sink.hpp"

#include "js_batch_builder.hpp"
#include "records.hpp"

namespace tessorin::input {

Result<napi_value, HostError> BatchDelivery::record(napi_env env, InputBatch& batch) {
  return make_event_array(env, batch);
}

void BatchDelivery::call(napi_env env, napi_value on_events, InputBatch& batch) {
  if (js_batch_builder::deliver(env, on_events, batch)) return;
  Result<napi_value, HostError> events = record(env, batch);
  if (!events) {
    napi::raise_fatal(env, events.error());
    return;
  }
  napi::call_callback(env, on_events, events.value(), kExceptions);
}

Result<std::optional<InputBatch>, CodedError> BatchDelivery::queued_form(InputBatch batch) {
  if (batch.empty()) return std::optional<InputBatch>();
  return std::optional<InputBatch>(std::move(batch));
}

}  // namespace tessorin::input
