#pragma once

#include <cstdint>

#include "port/display_services.hpp"

namespace tessorin::capture::sck {

// Pixels per point of a display: the pixel width ÷ the width of its current mode; 1.0 when the
// mode cannot be read or its width is 0.
double display_scale(DisplayServices& services, std::uint32_t display_id);

}  // namespace tessorin::capture::sck
