#pragma once

#include <memory>
#include <optional>

#include "backends/linux/xinput_api.hpp"
#include "errors.hpp"
#include "linux/xcb_connection.hpp"
#include "result.hpp"

namespace tessorin::input::linux_backend {

using linux_runtime::XcbConnection;

// A connection of the input backend's own to the display named by DISPLAY, checked for XInput
// 2.2 (raw events on the root window). Fails at once with NOT_AVAILABLE when no display is named,
// the server refuses us or it has no XInput 2.2.
Result<std::unique_ptr<XcbConnection>, CodedError> open_input_connection(const XInputApi& api);

struct PointerPosition {
  double x;
  double y;
};
// The cursor on the root window; nothing when the server does not answer.
std::optional<PointerPosition> pointer_position(const XcbConnection& connection);

}  // namespace tessorin::input::linux_backend
