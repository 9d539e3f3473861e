#include "backends/linux/pipewire/portal_sources.hpp"

namespace tessorin::capture::linux_backend::pipewire {

std::optional<PortalKind> portal_kind_of(const std::string& source_id) {
  if (source_id == kScreenSourceId) return PortalKind::Screen;
  if (source_id == kWindowSourceId) return PortalKind::Window;
  return std::nullopt;
}

std::uint32_t source_type_bit(PortalKind kind) {
  return kind == PortalKind::Window ? kWindowSourceBit : kMonitorSourceBit;
}

std::vector<Source> portal_sources(std::uint32_t available_source_types, const KindSizes& sizes) {
  std::vector<Source> sources;
  Source screen;
  screen.id = kScreenSourceId;
  screen.name = "Screen chosen in the system dialog";
  screen.kind = SourceKind::Display;
  screen.width = sizes.screen_width;
  screen.height = sizes.screen_height;
  screen.primary = true;
  sources.push_back(std::move(screen));
  if ((available_source_types & kWindowSourceBit) != 0) {
    Source window;
    window.id = kWindowSourceId;
    window.name = "Window chosen in the system dialog";
    window.kind = SourceKind::Window;
    window.width = sizes.window_width;
    window.height = sizes.window_height;
    sources.push_back(std::move(window));
  }
  return sources;
}

}  // namespace tessorin::capture::linux_backend::pipewire
