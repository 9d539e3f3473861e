#include "key_text.hpp"

#include "unicode_upper_case.hpp"
#include "utf8.hpp"

namespace tessorin::input {
namespace {

std::string joined_glyphs(const std::vector<std::string_view>& glyphs) {
  std::string text;
  for (std::string_view glyph : glyphs) text += glyph;
  return text;
}

}  // namespace

std::string key_text_from_name(const std::vector<std::string_view>& glyphs, std::string_view name) {
  std::string text = joined_glyphs(glyphs);
  text += name;
  return text;
}

std::string key_text_from_character(const std::vector<std::string_view>& glyphs, char32_t character) {
  std::string text = joined_glyphs(glyphs);
  for (char32_t code_point : upper_case(character)) append_utf8(text, code_point);
  return text;
}

}  // namespace tessorin::input
