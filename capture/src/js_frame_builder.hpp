#pragma once

#include <node_api.h>

#include "capture_types.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::js_frame_builder {

// The package's capture.js gives each environment that loads the addon a JavaScript function
// (lib/capture-frame-builder.js) that makes the frame object and calls onFrame with it:
//
//   build(onFrame, data, width, height, format, timestampUs, sequence)
//
// One call into JavaScript whose object literal the engine builds at its own speed costs less
// than defining the object's properties through Node-API. An environment that loads the addon
// without capture.js has no such function, and the addon builds the object itself.

// The export installFrameBuilder(build): keeps `build` for the calling environment, replacing one
// kept before.
Result<napi_value, HostError> install(napi_env env, napi_callback_info info);

// Hands the frame to `on_frame` through the environment's function, its pixels becoming the
// Buffer; false, with the frame untouched, when the environment has none. A failure to make the
// values goes to the host's uncaught-exception handling; an exception onFrame throws is dropped.
// JavaScript thread.
bool deliver(napi_env env, napi_value on_frame, Frame& frame);

}  // namespace tessorin::capture::js_frame_builder
