#include "backends/macos/event_record.hpp"

#include "clock.hpp"
#include "key_names.hpp"
#include "key_text.hpp"
#include "modifier_glyphs.hpp"

namespace tessorin::input {
namespace {

struct ButtonMapping {
  InputEventKind kind;
  std::uint8_t button;
};

std::optional<ButtonMapping> button_mapping(std::uint32_t type) {
  switch (type) {
    case quartz::kLeftMouseDown:
      return ButtonMapping{InputEventKind::Down, kLeftButton};
    case quartz::kLeftMouseUp:
      return ButtonMapping{InputEventKind::Up, kLeftButton};
    case quartz::kRightMouseDown:
      return ButtonMapping{InputEventKind::Down, kRightButton};
    case quartz::kRightMouseUp:
      return ButtonMapping{InputEventKind::Up, kRightButton};
    // Middle and every further button are not told apart.
    case quartz::kOtherMouseDown:
      return ButtonMapping{InputEventKind::Down, kOtherButton};
    case quartz::kOtherMouseUp:
      return ButtonMapping{InputEventKind::Up, kOtherButton};
    default:
      return std::nullopt;
  }
}

// A scroll amount with its sign turned; no movement stays +0 rather than becoming -0.
double opposite_lines(double lines) { return lines == 0 ? 0.0 : -lines; }

}  // namespace

std::optional<InputEvent> record_from_system_event(std::uint32_t type, const quartz::EventView& event,
                                                   ScrollSteps& scroll) {
  InputEvent record;
  record.timestamp_us = clock::now_us();
  const quartz::Location location = event.location();
  record.x = location.x;
  record.y = location.y;

  if (const auto mapping = button_mapping(type)) {
    record.kind = mapping->kind;
    record.button = mapping->button;
    return record;
  }
  if (type == quartz::kScrollWheel) {
    const std::optional<ScrollLines> lines = scroll.step(event);
    if (!lines) return std::nullopt;  // less than a line so far
    // The system counts lines the other way round from what callers expect.
    record.kind = InputEventKind::Scroll;
    record.dy = opposite_lines(lines->vertical);
    record.dx = opposite_lines(lines->horizontal);
    return record;
  }
  if (type == quartz::kKeyDown) {
    const auto name = key_name(static_cast<std::uint64_t>(event.integer_field(quartz::kKeyCodeField)));
    if (!name) return std::nullopt;
    record.kind = InputEventKind::Key;
    record.key = key_text_from_name(modifier_glyphs(event.flags()), *name);
    return record;
  }
  // Moves are sampled, not taken from events; tap-disabled notices and the rest are ignored.
  return std::nullopt;
}

}  // namespace tessorin::input
