#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include <xcb/xcb.h>

#include "input_event.hpp"

namespace tessorin::input::linux_backend {

class XkbKeyboard;

enum class RawEventType : std::uint8_t { Motion, ButtonPress, ButtonRelease, KeyPress, KeyRelease };

// One XInput2 raw event: what happened, the button or keycode, and when it was read.
struct RawEvent {
  RawEventType type;
  std::uint32_t detail;
  double timestamp_us;
};

// Picks the raw events out of everything the connection receives.
class RawEventReader {
 public:
  explicit RawEventReader(std::uint8_t xinput_opcode) : xinput_opcode_(xinput_opcode) {}
  std::optional<RawEvent> read(const xcb_generic_event_t& event, double now_us) const;

 private:
  std::uint8_t xinput_opcode_;
};

// The record of a raw button or key event at the cursor position (x, y), or nothing:
// buttons 1 left, 3 right, 2 and 8 and up "other"; 4-7 are scroll steps (up, down, left,
// right) reported on press; a release of a button not held is a duplicate and dropped. Keys are
// named by `keyboard` (nullptr when the session does not report keys).
std::optional<InputEvent> record_for(const RawEvent& event, double x, double y, std::set<std::uint32_t>& buttons_held,
                                     XkbKeyboard* keyboard);

}  // namespace tessorin::input::linux_backend
