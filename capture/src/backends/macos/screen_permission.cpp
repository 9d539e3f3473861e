/*
 * Maps the two platform access calls onto a permission status: a false preflight reads as
 * NotDetermined, while a false request reads as Denied.
 */
#include "screen_permission.hpp"

namespace tessorin::capture::sck {

PermissionStatus screen_permission_status(ScreenCaptureAccess& access) {
  return access.preflight_screen_capture_access() ? PermissionStatus::Granted : PermissionStatus::NotDetermined;
}

PermissionStatus request_screen_permission(ScreenCaptureAccess& access) {
  return access.request_screen_capture_access() ? PermissionStatus::Granted : PermissionStatus::Denied;
}

}  // namespace tessorin::capture::sck
