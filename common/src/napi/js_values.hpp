#pragma once

#include <node_api.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// The error for a Node-API call that returned `status`; the reason comes from the host's
// last-error information when it has one, else from `what`.
HostError status_error(napi_env env, napi_status status, std::string_view what);

// The error of a call in an environment the addon was not set up for.
HostError not_set_up_error();

// "Undefined", "Null", "Boolean", "Number", "String", "Symbol", "Object", "Function",
// "External", "BigInt", or "Unknown".
std::string_view type_name(napi_valuetype type);

// Up to `count` arguments of a call; missing ones read as undefined.
Result<std::vector<napi_value>, HostError> arguments(napi_env env, napi_callback_info info, std::size_t count);

// Argument conversions. On a value of the wrong type each fails with the host's status and a
// message naming the expected type and describing the value received.
Result<std::string, HostError> to_string(napi_env env, napi_value value);
// A size or rate: out-of-range numbers saturate, never wrap (number_rules.hpp).
Result<std::uint32_t, HostError> to_clamped_uint32(napi_env env, napi_value value);
// A session id: empty when the number is not an integer from 0 to 2^32 − 1, so it names no session.
Result<std::optional<std::uint32_t>, HostError> to_session_id(napi_env env, napi_value value);
Result<double, HostError> to_double(napi_env env, napi_value value);
Result<bool, HostError> to_bool(napi_env env, napi_value value);
// First 64-bit word of the magnitude (sign and further words ignored); fails with an empty message.
Result<std::uint64_t, HostError> to_bigint_word(napi_env env, napi_value value);

Result<napi_value, HostError> named_property(napi_env env, napi_value object, const char* name);
Result<napi_valuetype, HostError> type_of(napi_env env, napi_value value);

napi_value undefined_value(napi_env env);
Result<napi_value, HostError> make_string(napi_env env, std::string_view text);
Result<napi_value, HostError> make_uint32(napi_env env, std::uint32_t value);
Result<napi_value, HostError> make_int32(napi_env env, std::int32_t value);
Result<napi_value, HostError> make_double(napi_env env, double value);
Result<napi_value, HostError> make_bool(napi_env env, bool value);
Result<napi_value, HostError> make_bigint(napi_env env, std::uint64_t value);
Result<napi_value, HostError> make_array(napi_env env, const std::vector<napi_value>& items);

// An array of one value per item, in order, each made by `make(env, item)`.
template <typename Items, typename Make>
Result<napi_value, HostError> make_array_of(napi_env env, const Items& items, Make make) {
  std::vector<napi_value> values;
  values.reserve(items.size());
  for (const auto& item : items) {
    TESSORIN_TRY(value, make(env, item));
    values.push_back(value);
  }
  return make_array(env, values);
}

struct Property {
  const char* name;
  napi_value value;
};

// A plain object whose properties, in the given order, are defined in one call, each writable,
// enumerable and configurable.
Result<napi_value, HostError> make_record(napi_env env, std::initializer_list<Property> properties);
Result<napi_value, HostError> make_record(napi_env env, const std::vector<Property>& properties);

}  // namespace tessorin::napi
