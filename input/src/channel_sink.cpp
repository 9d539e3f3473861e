#include "channel_sink.hpp"

#include "records.hpp"

namespace tessorin::input {

Result<napi_value, HostError> BatchDelivery::record(napi_env env, InputBatch& batch) {
  return make_event_array(env, batch);
}

void ChannelInputSink::deliver_item(InputBatch batch) {
  if (batch.empty()) return;  // onEvents never sees an empty array
  items().send(std::move(batch));
}

}  // namespace tessorin::input
