#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessorin::capture::sck {

// The two widths of a display mode: in pixels and in points.
struct DisplayModeWidths {
  std::size_t pixel_width = 0;
  std::size_t width = 0;
};

// CoreGraphics display services. Any thread.
class DisplayServices {
 public:
  // CGMainDisplayID
  virtual std::uint32_t main_display_id() = 0;
  // CGDisplayIsBuiltin
  virtual bool display_is_builtin(std::uint32_t display_id) = 0;
  // CGDisplayCopyDisplayMode, its two widths, CGDisplayModeRelease. Nothing when there is no mode.
  virtual std::optional<DisplayModeWidths> current_mode_widths(std::uint32_t display_id) = 0;

 protected:
  ~DisplayServices() = default;
};

}  // namespace tessorin::capture::sck
