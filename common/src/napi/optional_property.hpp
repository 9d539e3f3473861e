#pragma once

#include <node_api.h>

#include <optional>
#include <string>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"

namespace tessorin::napi {

// Reads one property of an options record with `convert`; undefined means absent. A conversion
// failure keeps its status and names the property: "... on <Record>.<name>". Every failure is an
// argument error, including a record whose properties cannot be read.
template <typename T, typename Convert>
Result<std::optional<T>, HostError> read_optional_property(napi_env env, napi_value record, const char* record_name,
                                                           const char* name, Convert convert) {
  auto as_argument_error = [](HostError error) {
    error.domain = ErrorCode::InvalidArgument;
    return error;
  };
  auto value = named_property(env, record, name);
  if (!value) return as_argument_error(std::move(value).error());
  auto type = type_of(env, value.value());
  if (!type) return as_argument_error(std::move(type).error());
  if (type.value() == napi_undefined) return std::optional<T>();
  auto converted = convert(env, value.value());
  if (!converted) {
    HostError error = std::move(converted).error();
    error.reason += std::string(" on ") + record_name + "." + name;
    return error;
  }
  return std::optional<T>(std::move(converted).value());
}

// One options record, named `record_name` in messages, whose properties are read one by one.
class OptionsRecord {
 public:
  OptionsRecord(napi_env env, napi_value record, const char* record_name)
      : env_(env), record_(record), record_name_(record_name) {}

  template <typename T, typename Convert>
  Result<std::optional<T>, HostError> read(const char* name, Convert convert) const {
    return read_optional_property<T>(env_, record_, record_name_, name, convert);
  }

 private:
  napi_env env_;
  napi_value record_;
  const char* record_name_;
};

}  // namespace tessorin::napi
