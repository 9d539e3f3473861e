#pragma once

#include <node_api.h>

#include <span>

#include "errors.hpp"
#include "napi/js_errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

using JsResult = Result<napi_value, HostError>;

// Adapts an export's body to Node-API: its error becomes the JavaScript exception.
template <JsResult (*Body)(napi_env, napi_callback_info)>
napi_value exported(napi_env env, napi_callback_info info) {
  JsResult result = Body(env, info);
  if (result) return result.value();
  throw_error(env, result.error());
  return nullptr;
}

struct Export {
  const char* name;
  napi_callback callback;
  // A hidden export is not enumerable (Object.keys leaves it out): a hook for the package's own
  // JavaScript, not part of the addon's surface.
  bool hidden = false;
};

// Pins the library, then creates each function and sets it on `exports`. A function that cannot
// be registered throws an error naming it, and registration goes on with the next.
napi_value register_exports(napi_env env, napi_value exports, std::span<const Export> functions);

}  // namespace tessorin::napi
