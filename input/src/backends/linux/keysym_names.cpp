#include "backends/linux/keysym_names.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tessorin::input::linux_backend {

std::optional<KeyLabel> key_label(std::uint32_t keysym, char32_t character) {
  switch (keysym) {
    case XKB_KEY_Return:
      return KeyLabel{std::string_view("Enter")};
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
      return KeyLabel{std::string_view("Tab")};
    case XKB_KEY_space:
      return KeyLabel{std::string_view("Space")};
    case XKB_KEY_BackSpace:
      return KeyLabel{std::string_view("Backspace")};
    case XKB_KEY_Escape:
      return KeyLabel{std::string_view("Esc")};
    case XKB_KEY_Delete:
      return KeyLabel{std::string_view("Delete")};
    case XKB_KEY_Left:
      return KeyLabel{std::string_view("\u2190")};
    case XKB_KEY_Right:
      return KeyLabel{std::string_view("\u2192")};
    case XKB_KEY_Down:
      return KeyLabel{std::string_view("\u2193")};
    case XKB_KEY_Up:
      return KeyLabel{std::string_view("\u2191")};
    default:
      break;
  }
  // The keypad's keysyms type digits and operators too, but the keypad stays unnamed.
  if (keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal) return std::nullopt;
  // Control characters and keys that type nothing (function keys, modifiers) have no label.
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
  return KeyLabel{character};
}

}  // namespace tessorin::input::linux_backend
