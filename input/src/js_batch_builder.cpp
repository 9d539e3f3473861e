#include "js_batch_builder.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "napi/callback_channel.hpp"
#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"
#include "thread_annotations.hpp"

namespace tessorin::input::js_batch_builder {
namespace {

// One environment's function and the Float64Array its batches are packed into, which grows to
// the largest batch seen. Used only on that environment's thread.
struct Builder {
  napi_env env = nullptr;
  napi_ref function = nullptr;
  napi_ref slots = nullptr;
  double* data = nullptr;
  std::size_t capacity = 0;  // events

  ~Builder() {
    if (function != nullptr) napi_delete_reference(env, function);
    if (slots != nullptr) napi_delete_reference(env, slots);
  }
};

// Every environment's builder. Each entry is added, used and removed on its own environment's
// thread; the lock guards the map, which environments on other threads change too.
struct Builders {
  Mutex mutex;
  std::map<napi_env, std::unique_ptr<Builder>> by_env GUARDED_BY(mutex);
};

Builders& builders() {
  // Never destroyed: environments may be torn down while the process exits.
  static auto* const all = new Builders;
  return *all;
}

Builder* builder_of(napi_env env) {
  Builders& all = builders();
  MutexLock lock(all.mutex);
  auto found = all.by_env.find(env);
  return found == all.by_env.end() ? nullptr : found->second.get();
}

// An environment being torn down lets go of its function.
void forget(void* env) {
  Builders& all = builders();
  std::unique_ptr<Builder> gone;
  MutexLock lock(all.mutex);
  auto found = all.by_env.find(static_cast<napi_env>(env));
  if (found == all.by_env.end()) return;
  gone = std::move(found->second);
  all.by_env.erase(found);
}

// Makes room for `count` events: a new, larger Float64Array when the one kept is too small.
Result<Done, HostError> reserve(Builder& builder, std::size_t count) {
  if (count <= builder.capacity) return Done{};
  std::size_t capacity = builder.capacity == 0 ? 64 : builder.capacity;
  while (capacity < count) capacity *= 2;
  void* data = nullptr;
  napi_value buffer = nullptr;
  napi_status status = napi_create_arraybuffer(builder.env, capacity * kStride * sizeof(double), &data, &buffer);
  napi_value slots = nullptr;
  if (status == napi_ok) {
    status = napi_create_typedarray(builder.env, napi_float64_array, capacity * kStride, buffer, 0, &slots);
  }
  napi_ref kept = nullptr;
  if (status == napi_ok) status = napi_create_reference(builder.env, slots, 1, &kept);
  if (status != napi_ok) return napi::status_error(builder.env, status, "Making room for a batch");
  if (builder.slots != nullptr) napi_delete_reference(builder.env, builder.slots);
  builder.slots = kept;
  builder.data = static_cast<double*>(data);
  builder.capacity = capacity;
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
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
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

Result<Done, HostError> call_builder(Builder& builder, napi_value on_events, const InputBatch& batch) {
  napi_env env = builder.env;
  if (auto room = reserve(builder, batch.size()); !room) return room.error();
  pack(batch, builder.data);
  napi_value arguments[4] = {on_events, nullptr, nullptr, nullptr};
  napi_value function = nullptr;
  napi_status status = napi_get_reference_value(env, builder.function, &function);
  if (status == napi_ok) status = napi_get_reference_value(env, builder.slots, &arguments[1]);
  if (status != napi_ok) return napi::status_error(env, status, "Finding the batch builder");
  TESSORIN_TRY(count, napi::make_uint32(env, static_cast<std::uint32_t>(batch.size())));
  arguments[2] = count;
  TESSORIN_TRY(keys, key_texts(env, batch));
  arguments[3] = keys;
  napi::call_function(env, function, arguments, napi::CallbackExceptions::ReportToHost);
  return Done{};
}

}  // namespace

Result<Done, HostError> install(napi_env env, napi_value build) {
  TESSORIN_TRY(type, napi::type_of(env, build));
  if (type != napi_function) {
    return HostError{napi_function_expected, "Expected a function, got " + std::string(napi::type_name(type)), nullptr,
                     ErrorCode::InvalidArgument};
  }
  auto builder = std::make_unique<Builder>();
  builder->env = env;
  napi_status status = napi_create_reference(env, build, 1, &builder->function);
  if (status != napi_ok) return napi::status_error(env, status, "Keeping the batch builder");

  Builders& all = builders();
  std::unique_ptr<Builder> replaced;
  bool first = false;
  {
    MutexLock lock(all.mutex);
    auto& slot = all.by_env[env];
    first = slot == nullptr;
    replaced = std::exchange(slot, std::move(builder));
  }
  if (first) {
    status = napi_add_env_cleanup_hook(env, forget, env);
    if (status != napi_ok) {
      forget(env);
      return napi::status_error(env, status, "Registering the batch builder's cleanup hook");
    }
  }
  return Done{};
}

bool deliver(napi_env env, napi_value on_events, const InputBatch& batch) {
  Builder* builder = builder_of(env);
  if (builder == nullptr) return false;
  if (auto called = call_builder(*builder, on_events, batch); !called) napi::raise_fatal(env, called.error());
  return true;
}

}  // namespace tessorin::input::js_batch_builder
