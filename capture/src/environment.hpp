#pragma once

#include "capture_backend.hpp"
#include "js_frame_builder.hpp"
#include "napi/addon_environment.hpp"

namespace tessorin::capture {

// What the capture addon keeps for each Node environment: its sessions, stopped when that
// environment is torn down (ids 1, 2, 3, ... per process, across environments, screen and audio
// sessions alike), and the frame builder capture.js gave it.
using CaptureEnvironment = napi::AddonEnvironment<CaptureSession, js_frame_builder::Builder>;

}  // namespace tessorin::capture
