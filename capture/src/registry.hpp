#pragma once

#include "capture_backend.hpp"
#include "napi/environment_sessions.hpp"

namespace tessorin::capture {

// The capture sessions of each Node environment, stopped when that environment is torn down.
// Ids are 1, 2, 3, ... per process, across environments, screen and audio sessions alike.
using CaptureSessions = napi::EnvironmentSessions<CaptureSession>;

}  // namespace tessorin::capture
