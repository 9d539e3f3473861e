#include "channel_sink.hpp"

#include "records.hpp"

namespace tessorin::input {

Result<napi_value, HostError> BatchDelivery::record(napi_env env, InputBatch& batch) {
  return make_event_array(env, batch);
}

Result<std::optional<InputBatch>, CodedError> BatchDelivery::queued_form(InputBatch batch) {
  if (batch.empty()) return std::optional<InputBatch>();
  return std::optional<InputBatch>(std::move(batch));
}

}  // namespace tessorin::input
