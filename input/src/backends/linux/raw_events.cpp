#include "backends/linux/raw_events.hpp"

#include <xcb/xinput.h>

#include "backends/linux/xkb_keyboard.hpp"

namespace tessorin::input::linux_backend {

namespace {

// The X core protocol's buttons that are wheel steps, and the amounts they give. Signs as on
// macOS: a step up (away from the user) is dy -1, a step left is dx -1.
struct ScrollStep {
  double dx;
  double dy;
};

std::optional<ScrollStep> scroll_step(std::uint32_t button) {
  switch (button) {
    case 4:
      return ScrollStep{0, -1};
    case 5:
      return ScrollStep{0, 1};
    case 6:
      return ScrollStep{-1, 0};
    case 7:
      return ScrollStep{1, 0};
    default:
      return std::nullopt;
  }
}

std::uint8_t button_index(std::uint32_t button) {
  if (button == 1) return kLeftButton;
  if (button == 3) return kRightButton;
  return kOtherButton;
}

}  // namespace

std::optional<RawEvent> RawEventReader::read(const xcb_generic_event_t& event, double now_us) const {
  if ((event.response_type & 0x7f) != XCB_GE_GENERIC) return std::nullopt;
  const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
  if (generic.extension != xinput_opcode_) return std::nullopt;
  // Every raw event has the layout of a raw button press up to its detail.
  const auto& raw = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
  switch (generic.event_type) {
    case XCB_INPUT_RAW_MOTION:
      return RawEvent{RawEventType::Motion, 0, now_us};
    case XCB_INPUT_RAW_BUTTON_PRESS:
      return RawEvent{RawEventType::ButtonPress, raw.detail, now_us};
    case XCB_INPUT_RAW_BUTTON_RELEASE:
      return RawEvent{RawEventType::ButtonRelease, raw.detail, now_us};
    case XCB_INPUT_RAW_KEY_PRESS:
      return RawEvent{RawEventType::KeyPress, raw.detail, now_us};
    case XCB_INPUT_RAW_KEY_RELEASE:
      return RawEvent{RawEventType::KeyRelease, raw.detail, now_us};
    default:
      return std::nullopt;
  }
}

std::optional<InputEvent> record_for(const RawEvent& event, double x, double y, std::set<std::uint32_t>& buttons_held,
                                     XkbKeyboard* keyboard) {
  InputEvent record;
  record.x = x;
  record.y = y;
  record.timestamp_us = event.timestamp_us;
  switch (event.type) {
    case RawEventType::Motion:
      return std::nullopt;
    case RawEventType::ButtonPress:
      if (auto step = scroll_step(event.detail)) {
        record.kind = InputEventKind::Scroll;
        record.dx = step->dx;
        record.dy = step->dy;
        return record;
      }
      buttons_held.insert(event.detail);
      record.kind = InputEventKind::Down;
      record.button = button_index(event.detail);
      return record;
    case RawEventType::ButtonRelease:
      if (scroll_step(event.detail) || buttons_held.erase(event.detail) == 0) return std::nullopt;
      record.kind = InputEventKind::Up;
      record.button = button_index(event.detail);
      return record;
    case RawEventType::KeyPress: {
      if (keyboard == nullptr) return std::nullopt;
      auto text = keyboard->press(event.detail);
      if (!text) return std::nullopt;
      record.kind = InputEventKind::Key;
      record.key = std::move(*text);
      return record;
    }
    case RawEventType::KeyRelease:
      if (keyboard != nullptr) keyboard->release(event.detail);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tessorin::input::linux_backend
