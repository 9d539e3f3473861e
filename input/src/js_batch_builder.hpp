#pragma once

#include <node_api.h>

#include <cstddef>

#include "errors.hpp"
#include "input_event_sink.hpp"
#include "napi/kept_float64_array.hpp"
#include "napi/strong_reference.hpp"
#include "result.hpp"

namespace tessorin::input::js_batch_builder {

// The package's input.js gives each environment that loads the addon a JavaScript function
// (lib/input-batch-builder.js) that turns a batch packed into numbers into the event objects and
// calls onEvents with them:
//
//   build(onEvents, slots, count, keys)
//
// `slots` is a Float64Array holding kStride numbers per event, `count` the events, `keys` the key
// texts of the events that have one, in order (undefined when none has). One call into
// JavaScript per batch, whose object literals the engine builds at its own speed, costs far less
// than building each property of each event through Node-API. An environment that loads the
// addon without input.js has no such function, and the addon builds the objects itself.

// Per event: kind, x, y, button, dx, dy, timestampUs, and 1 when it has key text (else 0).
inline constexpr std::size_t kStride = 8;

// An environment's builder: the function and the Float64Array its batches are packed into, which
// grows to the largest batch seen.
struct Builder {
  napi::StrongReference function;
  napi::KeptFloat64Array slots;  // kStride numbers per event
};

// The calling environment's builder, kept in the addon's per-environment record; null when the
// addon was not set up for the environment. Each addon that delivers batches defines it
// (input/src/environment.cpp for the input addon).
Builder* environment_builder(napi_env env);

// The export installBatchBuilder(build): keeps `build` for the calling environment, replacing one
// kept before.
Result<napi_value, HostError> install(napi_env env, napi_callback_info info);

// Hands the batch to `on_events` through the environment's function; false, with nothing done,
// when the environment has none. Failures to pack go to the host's uncaught-exception handling,
// and so does an exception onEvents throws. JavaScript thread.
bool deliver(napi_env env, napi_value on_events, const InputBatch& batch);

}  // namespace tessorin::input::js_batch_builder
