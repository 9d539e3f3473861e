#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessorin::input {

enum class InputEventKind : std::uint8_t {
  Move = 0,
  Down = 1,
  Up = 2,
  Scroll = 3,
  Key = 4,
};

// "move", "down", "up", "scroll", "key": the names JavaScript sees.
std::string_view event_kind_name(InputEventKind kind);

inline constexpr std::uint8_t kLeftButton = 0;
inline constexpr std::uint8_t kRightButton = 1;
inline constexpr std::uint8_t kOtherButton = 2;

// One observed input event. Fields a kind does not use stay 0, and `key` stays empty on
// everything but key events.
struct InputEvent {
  std::string key;
  double x = 0;
  double y = 0;
  double dx = 0;
  double dy = 0;
  double timestamp_us = 0;
  InputEventKind kind = InputEventKind::Move;
  std::uint8_t button = 0;

  bool operator==(const InputEvent&) const = default;
};

}  // namespace tessorin::input
