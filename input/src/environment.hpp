#pragma once

#include "input_session.hpp"
#include "js_batch_builder.hpp"
#include "napi/addon_environment.hpp"

namespace tessorin::input {

// What the input addon keeps for each Node environment: its sessions, stopped when that
// environment is torn down (ids 1, 2, 3, ... per process, across environments), and the batch
// builder input.js gave it.
using InputEnvironment = napi::AddonEnvironment<InputSession, js_batch_builder::Builder>;

}  // namespace tessorin::input
