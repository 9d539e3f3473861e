#include "input_event.hpp"

namespace tessorin::input {

std::string_view event_kind_name(InputEventKind kind) {
  switch (kind) {
    case InputEventKind::Move:
      return "move";
    case InputEventKind::Down:
      return "down";
    case InputEventKind::Up:
      return "up";
    case InputEventKind::Scroll:
      return "scroll";
    case InputEventKind::Key:
      return "key";
  }
  return "move";
}

}  // namespace tessorin::input
