#pragma once

#include "input_session.hpp"
#include "napi/environment_sessions.hpp"

namespace tessorin::input {

// The input sessions of each Node environment, stopped when that environment is torn down. Ids
// are 1, 2, 3, ... per process, across environments.
using InputSessions = napi::EnvironmentSessions<InputSession>;

}  // namespace tessorin::input
