#include "channel_sink.hpp"

#include "js_batch_builder.hpp"
#include "records.hpp"

namespace tessorin::input {

Result<napi_value, HostError> BatchDelivery::record(napi_env env, InputBatch& batch) {
  return make_event_array(env, batch);
}

void BatchDelivery::call(napi_env env, napi_value on_events, InputBatch& batch) {
  if (!js_batch_builder::deliver(env, on_events, batch)) napi::call_with_record<BatchDelivery>(env, on_events, batch);
}

Result<std::optional<InputBatch>, CodedError> BatchDelivery::queued_form(InputBatch batch) {
  if (batch.empty()) return std::optional<InputBatch>();
  return std::optional<InputBatch>(std::move(batch));
}

}  // namespace tessorin::input
