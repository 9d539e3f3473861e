#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <span>

#include "clock.hpp"
#include "errors.hpp"
#include "napi/addon_environment.hpp"
#include "napi/exports.hpp"
#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"
#include "permission_status.hpp"
#include "result.hpp"

namespace tessorin::napi {

// The exports both addons have, over the addon's `Environment` (an AddonEnvironment) and
// `backend`, the function that gives its backend (which has name(), permission_status() and
// request_permission()).
template <typename Environment, auto backend>
struct AddonExports {
  // A started session's answer: its new id, or the start's error.
  static JsResult session_id(napi_env env,
                             Result<std::unique_ptr<typename Environment::SessionType>, CodedError> started) {
    if (!started) return HostError::from(started.error());
    TESSORIN_TRY(sessions, Environment::sessions_of(env));
    return make_uint32(env, sessions->add(std::move(started).value()));
  }

  // stop(id): true when the calling environment had a session of that id and stopped it.
  static JsResult stop(napi_env env, napi_callback_info info) {
    TESSORIN_TRY(args, arguments(env, info, 1));
    TESSORIN_TRY(id, to_session_id(env, args[0]));
    TESSORIN_TRY(sessions, Environment::sessions_of(env));
    // A number that is not an integer in the id range names no session.
    return make_bool(env, id && sessions->stop(*id));
  }

  static JsResult now_us(napi_env env, napi_callback_info) { return make_double(env, clock::now_us()); }

  static JsResult backend_name(napi_env env, napi_callback_info) { return make_string(env, backend().name()); }

  static JsResult permission_status(napi_env env, napi_callback_info) {
    return make_string(env, permission_status_name(backend().permission_status()));
  }

  static JsResult request_permission(napi_env env, napi_callback_info) {
    return make_string(env, permission_status_name(backend().request_permission()));
  }
};

// What an addon does when an environment loads it: give the environment its record, then
// register the functions.
template <typename Environment>
napi_value register_addon(napi_env env, napi_value exports, std::span<const Export> functions) {
  if (auto attached = Environment::Record::attach(env); !attached) throw_error(env, attached.error());
  return register_exports(env, exports, functions);
}

}  // namespace tessorin::napi

// The addon's entry point, the one symbol it exports: the environment record `Environment`,
// the functions in the array `functions`.
#define TESSORIN_NAPI_ADDON(Environment, functions)                                                          \
  extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,         \
                                                                                       napi_value exports) { \
    return ::tessorin::napi::register_addon<Environment>(env, exports, functions);                           \
  }
