#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tessorin::input {

inline constexpr std::string_view kControlGlyph = "\u2303";  // ⌃
inline constexpr std::string_view kOptionGlyph = "\u2325";   // ⌥
inline constexpr std::string_view kShiftGlyph = "\u21E7";    // ⇧
inline constexpr std::string_view kCommandGlyph = "\u2318";  // ⌘

// Modifier flag bits as the system's key events carry them.
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kOptionFlag = 0x80000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;

// The glyphs of the modifiers held in `flags`, always in the order ⌃ ⌥ ⇧ ⌘. Every other flag
// (caps lock, fn, keypad, help, device bits) contributes nothing.
std::vector<std::string_view> modifier_glyphs(std::uint64_t flags);

}  // namespace tessorin::input
