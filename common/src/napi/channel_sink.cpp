/*
 * Wraps a session's onError callback in a channel. Each queued CodedError reaches onError as an
 * error record, and an exception that onError throws goes to the host's uncaught-exception
 * handling.
 */
#include "napi/channel_sink.hpp"

#include "napi/js_errors.hpp"

namespace tessorin::napi {
namespace {

void call_on_error(napi_env env, napi_value callback, void*, void* data) {
  deliver_queued<CodedError>(
      env, callback, data, [](napi_env env, const CodedError& error) { return make_error_record(env, error); },
      CallbackExceptions::ReportToHost);
}

}  // namespace

Result<std::shared_ptr<CallbackChannel>, HostError> create_error_channel(napi_env env, napi_value on_error) {
  return CallbackChannel::create(env, on_error, call_on_error);
}

}  // namespace tessorin::napi
