#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tessorin::input {

// The name of the physical key at a virtual key code (US ANSI positions), independent of the
// keyboard layout: "A", "Enter", "←", ... Codes without a name (modifiers, function keys, the
// numeric keypad, navigation keys) and every code above 126 give nothing.
std::optional<std::string_view> key_name(std::uint64_t key_code);

}  // namespace tessorin::input
