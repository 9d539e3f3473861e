#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "backends/linux/x_connection.hpp"
#include "backends/linux/xinput_api.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::input::linux_backend {

// The core keyboard's keymap and modifier state, kept by xkbcommon and fed from the raw key
// events themselves: asking the server for its state when an event is handled would read a
// state that later events may already have changed.
class XkbKeyboard {
 public:
  // Also asks for the server's keymap-change notices on `connection`, which must outlive the
  // keyboard. A server that stops answering meanwhile gives its NOT_AVAILABLE within the
  // connection's reply limit.
  static Result<std::unique_ptr<XkbKeyboard>, CodedError> open(const XInputApi& api, const XcbConnection& connection);
  ~XkbKeyboard();
  XkbKeyboard(const XkbKeyboard&) = delete;
  XkbKeyboard& operator=(const XkbKeyboard&) = delete;

  // The key text of a press of `keycode` (modifier glyphs and the key's name), or nothing for
  // keys without a name. The press then joins the state.
  std::optional<std::string> press(std::uint32_t keycode);
  // A release of a key not held is a duplicate and changes nothing.
  void release(std::uint32_t keycode);

  // True for an XKB event, which (a new keyboard, a changed mapping) reloads the keymap; a server
  // that stops answering meanwhile leaves the connection broken.
  bool handle_if_keymap_event(const xcb_generic_event_t& event);

 private:
  XkbKeyboard(const XInputApi& api, const XcbConnection& connection) : api_(api), connection_(connection) {}
  // Reads the keymap and state from the server; xkbcommon makes its own round trips, bounded
  // here by the connection.
  bool load();
  bool read_keymap();

  const XInputApi& api_;
  const XcbConnection& connection_;
  std::int32_t device_ = -1;
  std::uint8_t first_event_ = 0;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  std::set<std::uint32_t> held_;
};

}  // namespace tessorin::input::linux_backend
