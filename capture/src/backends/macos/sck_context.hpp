#pragma once

#include <memory>
#include <mutex>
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

  // Filters need the process's connection to the window server, which a process that has not
  // touched CoreGraphics yet (plain Node) does not have: without it making a window filter
  // aborts. Asking for the main display makes the connection; call this before any filter.
  void connect_to_window_server() {
    std::call_once(window_server_connected_, [this] { (void)platform->main_display_id(); });
  }

  const std::shared_ptr<MacPlatform> platform;
  const SckSettings settings;
  WindowExclusion exclusion;

 private:
  std::once_flag window_server_connected_;
};

}  // namespace tessorin::capture::sck
