#pragma once

#include <node_api.h>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// An Error whose `code` is the status name, whose `message` is the reason and whose `reason` is
// the error code's name ("SOURCE_NOT_FOUND", ...), with `cause` attached when the HostError has one.
Result<napi_value, HostError> make_error_object(napi_env env, const HostError& error);

// Throws from an exported function. An exception the host already has pending wins: it is kept
// (status PendingException) or rethrown unchanged, and `error` is discarded.
void throw_error(napi_env env, const HostError& error);

// Rejects a promise with the same object that throw_error would build.
void reject_with(napi_env env, napi_deferred deferred, const HostError& error);

// The record an error callback receives: { code, message } with the bare code name.
Result<napi_value, HostError> make_error_record(napi_env env, const CodedError& error);

// Hands an error to the host's uncaught-exception handling.
void raise_fatal(napi_env env, const HostError& error);

}  // namespace tessorin::napi
