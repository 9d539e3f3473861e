#pragma once

#include <node_api.h>

#include <cstddef>

#include "capture_types.hpp"
#include "errors.hpp"
#include "napi/kept_float64_array.hpp"
#include "napi/strong_reference.hpp"
#include "result.hpp"

namespace tessorin::capture::js_frame_builder {

// The package's capture.js gives each environment that loads the addon a JavaScript function
// (lib/capture-frame-builder.js) that makes the frame object and calls onFrame with it:
//
//   build(onFrame, data, numbers)
//
// `data` is the pixels' Buffer and `numbers` a Float64Array, one per environment and reused for
// every frame, holding the frame's width, height, format (0 "bgra", 1 "nv12"), timestampUs and
// sequence. One call into JavaScript whose object literal the engine builds at its own speed,
// with no value made per number, costs less than defining the object's properties through
// Node-API. An environment that loads the addon without capture.js has no such function, and the
// addon builds the object itself.

// Numbers per frame: width, height, format, timestampUs, sequence.
inline constexpr std::size_t kNumbers = 5;

// An environment's builder: the function and the Float64Array that carries the frame's numbers.
struct Builder {
  napi::StrongReference function;
  napi::KeptFloat64Array numbers;
};

// The calling environment's builder, kept in the addon's per-environment record; null when the
// addon was not set up for the environment. Each addon that delivers frames defines it
// (capture/src/environment.cpp for the capture addon).
Builder* environment_builder(napi_env env);

// The export installFrameBuilder(build): keeps `build` for the calling environment, replacing one
// kept before.
Result<napi_value, HostError> install(napi_env env, napi_callback_info info);

// Hands the frame to `on_frame` through the environment's function, its pixels becoming the
// Buffer; false, with the frame untouched, when the environment has none. A failure to make the
// values goes to the host's uncaught-exception handling; an exception onFrame throws is dropped.
// JavaScript thread.
bool deliver(napi_env env, napi_value on_frame, Frame& frame);

}  // namespace tessorin::capture::js_frame_builder
