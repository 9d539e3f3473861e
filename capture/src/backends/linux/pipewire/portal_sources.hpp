#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_types.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// What the user is asked to choose in the portal's dialog: a screen or a window. The portal
// names no source before the dialog, so each kind is one source of its own.
enum class PortalKind : std::uint8_t { Screen = 0, Window = 1 };

inline constexpr const char* kScreenSourceId = "portal-screen";
inline constexpr const char* kWindowSourceId = "portal-window";

// The SelectSources "types" bits, as AvailableSourceTypes lists them.
inline constexpr std::uint32_t kMonitorSourceBit = 1;
inline constexpr std::uint32_t kWindowSourceBit = 2;

std::optional<PortalKind> portal_kind_of(const std::string& source_id);
std::uint32_t source_type_bit(PortalKind kind);

// The last stream's size of each kind; 0 × 0 until one ran.
struct KindSizes {
  std::uint32_t screen_width = 0, screen_height = 0;
  std::uint32_t window_width = 0, window_height = 0;
};

// The sources to list: the screen one always, the window one when the portal offers windows.
std::vector<Source> portal_sources(std::uint32_t available_source_types, const KindSizes& sizes);

}  // namespace tessorin::capture::linux_backend::pipewire
