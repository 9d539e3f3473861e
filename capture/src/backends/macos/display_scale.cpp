/*
 * Derives a display's pixels-per-point ratio from its current mode's widths.
 */
#include "display_scale.hpp"

namespace tessorin::capture::sck {

double display_scale(DisplayServices& services, std::uint32_t display_id) {
  const std::optional<DisplayModeWidths> mode = services.current_mode_widths(display_id);
  // Guards the division against a zero width.
  if (!mode || mode->width == 0) return 1.0;
  return static_cast<double>(mode->pixel_width) / static_cast<double>(mode->width);
}

}  // namespace tessorin::capture::sck
