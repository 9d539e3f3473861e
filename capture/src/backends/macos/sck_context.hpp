#pragma once

#include <memory>
#include <utility>

#include "port/mac_platform.hpp"
#include "sck_settings.hpp"
#include "window_exclusion.hpp"

namespace tessorin::capture::sck {

// What the backend and everything it starts share: the platform, the settings and the
// exclusion state. Held by the backend, by every session and by every refresh thread, so it
// lives as long as the longest of them.
struct SckContext {
  SckContext(std::shared_ptr<MacPlatform> mac, SckSettings backend_settings)
      : platform(std::move(mac)), settings(std::move(backend_settings)) {}

  const std::shared_ptr<MacPlatform> platform;
  const SckSettings settings;
  WindowExclusion exclusion;
};

}  // namespace tessorin::capture::sck
