/*
 * Maps source ids and portal kinds to each other and to SelectSources type bits, and lists the
 * sources the portal can offer before any dialog has run.
 */
#include "backends/linux/pipewire/portal_sources.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// Any other id, an empty one included, gives no kind.
std::optional<PortalKind> portal_kind_of(const std::string& source_id) {
  if (source_id == kScreenSourceId) return PortalKind::Screen;
  if (source_id == kWindowSourceId) return PortalKind::Window;
  return std::nullopt;
}

std::uint32_t source_type_bit(PortalKind kind) {
  return kind == PortalKind::Window ? kWindowSourceBit : kMonitorSourceBit;
}

// The window source is listed only when its bit is set, but the screen source is listed even
// without the monitor bit. Sizes stay 0 × 0 until a stream of that kind has run.
std::vector<Source> portal_sources(std::uint32_t available_source_types, const KindSizes& sizes) {
  // At (0, 0), scale 1: where the chosen source lies is not known before the dialog.
  std::vector<Source> sources{{kScreenSourceId, "Screen chosen in the system dialog", SourceKind::Display, 0, 0,
                               sizes.screen_width, sizes.screen_height, 1.0, true}};
  if ((available_source_types & kWindowSourceBit) != 0) {
    sources.push_back({kWindowSourceId, "Window chosen in the system dialog", SourceKind::Window, 0, 0,
                       sizes.window_width, sizes.window_height, 1.0, false});
  }
  return sources;
}

}  // namespace tessorin::capture::linux_backend::pipewire
