#pragma once

#include <node_api.h>

#include <vector>

#include "errors.hpp"
#include "input_event.hpp"
#include "result.hpp"

namespace tessorin::input {

// { kind, x, y, button, dx, dy, timestampUs } in that order, then `key` only when the record has
// key text. Built on the JavaScript thread.
Result<napi_value, HostError> make_event_object(napi_env env, const InputEvent& event);

// One array element per record, in batch order.
Result<napi_value, HostError> make_event_array(napi_env env, const std::vector<InputEvent>& batch);

}  // namespace tessorin::input
