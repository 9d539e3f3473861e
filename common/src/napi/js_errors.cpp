/*
 * Turns a HostError into a JavaScript Error and delivers it by throwing from an export, rejecting
 * a promise or raising it to the host's uncaught-exception handling. make_error_object builds the
 * object all three share, walking the cause chain. A failure while building comes back as the
 * Node-API status error. throw_error and reject_with fall back to an exception the host already
 * holds.
 */
#include "js_errors.hpp"

#include "js_values.hpp"

namespace tessorin::napi {

Result<napi_value, HostError> make_error_object(napi_env env, const HostError& error) {
  auto code = make_string(env, status_name(error.status));
  if (!code) return std::move(code).error();
  auto message = make_string(env, error.reason);
  if (!message) return std::move(message).error();
  napi_value object = nullptr;
  napi_status status = napi_create_error(env, code.value(), message.value(), &object);
  if (status != napi_ok) return status_error(env, status, "Creating an error");
  auto reason = make_string(env, error_code_name(error.domain));
  if (!reason) return std::move(reason).error();
  status = napi_set_named_property(env, object, "reason", reason.value());
  if (status != napi_ok) return status_error(env, status, "Setting an error's reason");
  // Recurses down the cause chain, so three chained HostErrors give an Error whose cause has its
  // own cause; a failure at any depth abandons the whole object.
  if (error.cause) {
    auto cause = make_error_object(env, *error.cause);
    if (!cause) return std::move(cause).error();
    status = napi_set_named_property(env, object, "cause", cause.value());
    if (status != napi_ok) return status_error(env, status, "Setting an error's cause");
  }
  return object;
}

namespace {

// True when the host already holds an exception; it is then what the caller receives.
bool rethrow_pending(napi_env env, const HostError& error) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || !pending) return false;
  // A status of kStatusPendingException means the pending exception is this error, so it stays as
  // thrown; any other status clears it and throws it again unchanged.
  if (error.status != kStatusPendingException) {
    napi_value exception = nullptr;
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
  }
  return true;
}

}  // namespace

void throw_error(napi_env env, const HostError& error) {
  if (rethrow_pending(env, error)) return;
  auto object = make_error_object(env, error);
  if (!object) {
    // Building the error failed; throw the plainest form the host still accepts.
    napi_throw_error(env, nullptr, error.reason.c_str());
    return;
  }
  napi_throw(env, object.value());
}

void reject_with(napi_env env, napi_deferred deferred, const HostError& error) {
  napi_value reason = nullptr;
  auto object = make_error_object(env, error);
  if (object) {
    reason = object.value();
  } else {
    // A failed build may leave an exception pending; it becomes the rejection reason, and clearing
    // it keeps it from also escaping the callback.
    bool pending = false;
    if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
      napi_get_and_clear_last_exception(env, &reason);
    }
    if (reason == nullptr) napi_get_undefined(env, &reason);
  }
  napi_reject_deferred(env, deferred, reason);
}

Result<napi_value, HostError> make_error_record(napi_env env, const CodedError& error) {
  auto code = make_string(env, error_code_name(error.code));
  if (!code) return std::move(code).error();
  auto message = make_string(env, error.message);
  if (!message) return std::move(message).error();
  return make_record(env, {{"code", code.value()}, {"message", message.value()}});
}

void raise_fatal(napi_env env, const HostError& error) {
  auto object = make_error_object(env, error);
  // When the object cannot be built, nothing is raised.
  if (object) napi_fatal_exception(env, object.value());
}

}  // namespace tessorin::napi
