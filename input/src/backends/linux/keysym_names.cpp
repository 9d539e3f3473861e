#include "backends/linux/keysym_names.hpp"

#include <xkbcommon/xkbcommon-keysyms.h>

namespace tessorin::input::linux_backend {

namespace {

struct NamedKey {
  std::uint32_t keysym;
  std::string_view name;
};

// The keys with a written-out name, as the macOS key table names them.
constexpr NamedKey kNamedKeys[] = {
    {XKB_KEY_Return, "Enter"},        {XKB_KEY_Tab, "Tab"},     {XKB_KEY_ISO_Left_Tab, "Tab"}, {XKB_KEY_space, "Space"},
    {XKB_KEY_BackSpace, "Backspace"}, {XKB_KEY_Escape, "Esc"},  {XKB_KEY_Delete, "Delete"},    {XKB_KEY_Left, "\u2190"},
    {XKB_KEY_Right, "\u2192"},        {XKB_KEY_Down, "\u2193"}, {XKB_KEY_Up, "\u2191"},
};

}  // namespace

std::optional<KeyLabel> key_label(std::uint32_t keysym, char32_t character) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.keysym == keysym) return KeyLabel{key.name};
  }
  // The keypad's keysyms type digits and operators too, but the keypad stays unnamed.
  if (keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal) return std::nullopt;
  // Control characters and keys that type nothing (function keys, modifiers) have no label.
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return std::nullopt;
  return KeyLabel{character};
}

}  // namespace tessorin::input::linux_backend
