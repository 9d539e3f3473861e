// The input addon's JavaScript surface: six functions, the conversion of their arguments and the
// hand-off to the process's backend and session registry.
#include <node_api.h>

#include "channel_sink.hpp"
#include "clock.hpp"
#include "input_backend.hpp"
#include "js_batch_builder.hpp"
#include "napi/addon_module.hpp"
#include "napi/js_values.hpp"
#include "options.hpp"
#include "registry.hpp"

namespace tessorin::input {
namespace {

using napi::exported;
using napi::JsResult;

// Every argument is converted and both callbacks are wrapped before the backend is asked to
// start, so a bad argument leaves nothing behind.
JsResult start(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 3));
  TESSORIN_TRY(options, read_start_options(env, args[0]));
  TESSORIN_TRY(sink, napi::make_channel_sink<ChannelInputSink>(env, args[1], args[2]));
  auto started = input_backend().start(options.effective_rate(), options.keys_enabled(), std::move(sink));
  // On failure the backend has dropped the sink, which released both callbacks.
  if (!started) return HostError::from(started.error());
  TESSORIN_TRY(sessions, InputSessions::of(env));
  return napi::make_uint32(env, sessions->add(std::move(started).value()));
}

JsResult stop(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 1));
  TESSORIN_TRY(id, napi::to_session_id(env, args[0]));
  TESSORIN_TRY(sessions, InputSessions::of(env));
  // A number that is not an integer in the id range names no session.
  return napi::make_bool(env, id && sessions->stop(*id));
}

JsResult now_us(napi_env env, napi_callback_info) { return napi::make_double(env, clock::now_us()); }

JsResult backend(napi_env env, napi_callback_info) { return napi::make_string(env, input_backend().name()); }

JsResult permission_status(napi_env env, napi_callback_info) {
  return napi::make_string(env, permission_status_name(input_backend().permission_status()));
}

JsResult request_permission(napi_env env, napi_callback_info) {
  return napi::make_string(env, permission_status_name(input_backend().request_permission()));
}

constexpr napi::Export kExports[] = {
    {"start", exported<start>},
    {"stop", exported<stop>},
    {"nowUs", exported<now_us>},
    {"backend", exported<backend>},
    {"permissionStatus", exported<permission_status>},
    {"requestPermission", exported<request_permission>},
    {"installBatchBuilder", exported<js_batch_builder::install>, true},
};

}  // namespace
}  // namespace tessorin::input

TESSORIN_NAPI_ADDON(tessorin::input::InputSession, tessorin::input::kExports)
