#include "js_batch_builder.hpp"

#include <vector>

#include "napi/callback_channel.hpp"
#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"

namespace tessorin::input::js_batch_builder {
namespace {

// Makes room for `count` events: a new, larger Float64Array when the one kept is too small.
Result<Done, HostError> reserve(napi_env env, Builder& builder, std::size_t count) {
  const std::size_t capacity = builder.slots.size() / kStride;  // events
  if (count <= capacity) return Done{};
  std::size_t grown = capacity == 0 ? 64 : capacity;
  while (grown < count) grown *= 2;
  TESSORIN_TRY(slots, napi::KeptFloat64Array::make(env, grown * kStride));
  builder.slots = std::move(slots);
  return Done{};
}

// The key texts of the batch's events that have one, in order; undefined when none has.
Result<napi_value, HostError> key_texts(napi_env env, const InputBatch& batch) {
  std::vector<napi_value> keys;
  for (const InputEvent& event : batch) {
    if (event.key.empty()) continue;
    TESSORIN_TRY(key, napi::make_string(env, event.key));
    keys.push_back(key);
  }
  if (!keys.empty()) return napi::make_array(env, keys);
  return napi::undefined_value(env);
}

void pack(const InputBatch& batch, double* slot) {
  for (const InputEvent& event : batch) {
    slot[0] = static_cast<double>(event.kind);
    slot[1] = event.x;
    slot[2] = event.y;
    slot[3] = event.button;
    slot[4] = event.dx;
    slot[5] = event.dy;
    slot[6] = event.timestamp_us;
    slot[7] = event.key.empty() ? 0 : 1;
    slot += kStride;
  }
}

Result<Done, HostError> call_builder(napi_env env, Builder& builder, napi_value on_events, const InputBatch& batch) {
  if (auto room = reserve(env, builder, batch.size()); !room) return room.error();
  pack(batch, builder.slots.data());
  TESSORIN_TRY(count, napi::make_uint32(env, static_cast<std::uint32_t>(batch.size())));
  TESSORIN_TRY(keys, key_texts(env, batch));
  const napi_value function = builder.function.value();
  const napi_value arguments[] = {on_events, builder.slots.value(), count, keys};
  if (function == nullptr || arguments[1] == nullptr) {
    return HostError{kStatusGenericFailure, "[FAILED] the batch builder is gone", nullptr};
  }
  napi::call_function(env, function, arguments, napi::CallbackExceptions::ReportToHost);
  return Done{};
}

}  // namespace

Result<napi_value, HostError> install(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(function, napi::function_argument(env, info));
  Builder* builder = environment_builder(env);
  if (builder == nullptr) return napi::not_set_up_error();
  builder->function = std::move(function);
  return napi::undefined_value(env);
}

bool deliver(napi_env env, napi_value on_events, const InputBatch& batch) {
  Builder* builder = environment_builder(env);
  if (builder == nullptr || builder->function.empty()) return false;
  if (auto called = call_builder(env, *builder, on_events, batch); !called) napi::raise_fatal(env, called.error());
  return true;
}

}  // namespace tessorin::input::js_batch_builder
