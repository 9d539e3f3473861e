#pragma once

#include <node_api.h>

#include <string>
#include <utility>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"

namespace tessorin::napi {

// Owns a strong reference to a JavaScript value, deleted with it. Made, read and destroyed on
// its environment's JavaScript thread only.
class StrongReference {
 public:
  StrongReference() = default;
  static Result<StrongReference, HostError> to(napi_env env, napi_value value) {
    napi_ref ref = nullptr;
    napi_status status = napi_create_reference(env, value, 1, &ref);
    if (status != napi_ok) return status_error(env, status, "Keeping a reference");
    return StrongReference(env, ref);
  }
  StrongReference(StrongReference&& other) noexcept
      : env_(std::exchange(other.env_, nullptr)), ref_(std::exchange(other.ref_, nullptr)) {}
  StrongReference& operator=(StrongReference&& other) noexcept {
    if (this != &other) {
      reset();
      env_ = std::exchange(other.env_, nullptr);
      ref_ = std::exchange(other.ref_, nullptr);
    }
    return *this;
  }
  StrongReference(const StrongReference&) = delete;
  StrongReference& operator=(const StrongReference&) = delete;
  ~StrongReference() { reset(); }

  // The same for a value that must be a function; anything else is an invalid argument.
  static Result<StrongReference, HostError> to_function(napi_env env, napi_value value) {
    TESSORIN_TRY(type, type_of(env, value));
    if (type != napi_function) {
      return HostError{napi_function_expected, "Expected a function, got " + std::string(type_name(type)), nullptr,
                       ErrorCode::InvalidArgument};
    }
    return to(env, value);
  }

  bool empty() const { return ref_ == nullptr; }

  // The value; null when empty or on failure.
  napi_value value() const {
    napi_value result = nullptr;
    if (ref_ != nullptr) napi_get_reference_value(env_, ref_, &result);
    return result;
  }

 private:
  StrongReference(napi_env env, napi_ref ref) : env_(env), ref_(ref) {}
  void reset() {
    if (ref_ != nullptr) napi_delete_reference(env_, std::exchange(ref_, nullptr));
  }

  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

// A strong reference to the first argument of a call, which must be a function (such as one the
// package's JavaScript hands the addon at load); anything else is an invalid argument.
inline Result<StrongReference, HostError> function_argument(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, arguments(env, info, 1));
  return StrongReference::to_function(env, args[0]);
}

}  // namespace tessorin::napi
