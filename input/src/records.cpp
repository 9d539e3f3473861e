#include "records.hpp"

#include "napi/js_values.hpp"

namespace tessorin::input {

Result<napi_value, HostError> make_event_object(napi_env env, const InputEvent& event) {
  TESSORIN_TRY(kind, napi::make_string(env, event_kind_name(event.kind)));
  TESSORIN_TRY(x, napi::make_double(env, event.x));
  TESSORIN_TRY(y, napi::make_double(env, event.y));
  TESSORIN_TRY(button, napi::make_uint32(env, event.button));
  TESSORIN_TRY(dx, napi::make_double(env, event.dx));
  TESSORIN_TRY(dy, napi::make_double(env, event.dy));
  TESSORIN_TRY(timestamp, napi::make_double(env, event.timestamp_us));
  TESSORIN_TRY(object, napi::make_record(env, {
                                                  {"kind", kind},
                                                  {"x", x},
                                                  {"y", y},
                                                  {"button", button},
                                                  {"dx", dx},
                                                  {"dy", dy},
                                                  {"timestampUs", timestamp},
                                              }));
  if (event.key.empty()) return object;

  TESSORIN_TRY(key, napi::make_string(env, event.key));
  const napi_status status = napi_set_named_property(env, object, "key", key);
  if (status != napi_ok) return napi::status_error(env, status, "Setting an event's key");
  return object;
}

Result<napi_value, HostError> make_event_array(napi_env env, const std::vector<InputEvent>& batch) {
  return napi::make_array_of(env, batch, make_event_object);
}

}  // namespace tessorin::input
