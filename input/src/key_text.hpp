#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessorin::input {

// The glyphs in list order, directly followed by the key's name: ⇧⌘ and "A" give "⇧⌘A".
std::string key_text_from_name(const std::vector<std::string_view>& glyphs, std::string_view name);

// The glyphs in list order, directly followed by the character's full Unicode upper-case form:
// ⌘ and 'k' give "⌘K"; 'ß' becomes "SS".
std::string key_text_from_character(const std::vector<std::string_view>& glyphs, char32_t character);

}  // namespace tessorin::input
