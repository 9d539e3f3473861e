#pragma once

#include "permission_status.hpp"
#include "port/screen_capture_access.hpp"

namespace tessorin::capture::sck {

// Granted or not determined (never denied); never prompts.
PermissionStatus screen_permission_status(ScreenCaptureAccess& access);

// Granted or denied (never not determined); may prompt.
PermissionStatus request_screen_permission(ScreenCaptureAccess& access);

}  // namespace tessorin::capture::sck
