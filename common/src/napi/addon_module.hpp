#pragma once

#include <node_api.h>

#include <span>

#include "napi/environment_sessions.hpp"
#include "napi/exports.hpp"
#include "napi/js_errors.hpp"

namespace tessorin::napi {

// What an addon does when an environment loads it: give the environment its registry of
// `Session`s (stopped when the environment is torn down), then register the functions.
template <typename Session>
napi_value register_addon(napi_env env, napi_value exports, std::span<const Export> functions) {
  if (auto attached = EnvironmentSessions<Session>::attach(env); !attached) throw_error(env, attached.error());
  return register_exports(env, exports, functions);
}

}  // namespace tessorin::napi

// The addon's entry point, the one symbol it exports: sessions of type `Session`, the functions
// in the array `functions`.
#define TESSORIN_NAPI_ADDON(Session, functions)                                                              \
  extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,         \
                                                                                       napi_value exports) { \
    return ::tessorin::napi::register_addon<Session>(env, exports, functions);                               \
  }
