#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace tessorin::input::linux_backend {

// What a key is called in key text: a name ("Enter", "←") or the character it types, which the
// key text shows upper-cased.
using KeyLabel = std::variant<std::string_view, char32_t>;

// The label of the key whose unshifted keysym is `keysym`, typing `character` (0 if none).
// Keys the macOS backend leaves unnamed are unnamed here too: modifiers, function keys, the
// numeric keypad and the navigation keys give nothing.
std::optional<KeyLabel> key_label(std::uint32_t keysym, char32_t character);

}  // namespace tessorin::input::linux_backend
