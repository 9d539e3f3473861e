#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/xinput_api.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::input::linux_backend {

// An xcb connection of the input backend's own to the display named by DISPLAY, checked for
// XInput 2.2 (raw events on the root window). Disconnects when destroyed.
class XConnection {
 public:
  // Fails at once with NOT_AVAILABLE when no display is named, the server refuses us or it has
  // no XInput 2.2.
  static Result<std::unique_ptr<XConnection>, CodedError> open(const XInputApi& api);

  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return root_; }
  std::uint8_t xinput_opcode() const { return xinput_opcode_; }
  const std::string& display() const { return display_; }

  struct Point {
    double x;
    double y;
  };
  // The cursor on the root window; nothing when the server does not answer.
  std::optional<Point> pointer() const;

 private:
  XConnection(const XInputApi& api, xcb_connection_t* connection, std::string display)
      : api_(api), connection_(connection), display_(std::move(display)) {}

  const XInputApi& api_;
  xcb_connection_t* connection_;
  std::string display_;
  xcb_window_t root_ = 0;
  std::uint8_t xinput_opcode_ = 0;
};

}  // namespace tessorin::input::linux_backend
