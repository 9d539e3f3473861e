#pragma once

#include <cstdint>
#include <string_view>

namespace tessorin {

// A permission as a backend answers it; JavaScript sees the names below.
enum class PermissionStatus : std::uint8_t { Granted = 0, Denied = 1, NotDetermined = 2 };

// "granted", "denied", "not-determined".
constexpr std::string_view permission_status_name(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::Granted:
      return "granted";
    case PermissionStatus::Denied:
      return "denied";
    case PermissionStatus::NotDetermined:
      return "not-determined";
  }
  return "not-determined";
}

}  // namespace tessorin
