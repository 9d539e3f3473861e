#include "key_text.hpp"

#include "unicode_upper_case.hpp"

namespace tessorin::input {
namespace {

std::string joined_glyphs(const std::vector<std::string_view>& glyphs) {
  std::string text;
  for (std::string_view glyph : glyphs) text += glyph;
  return text;
}

void append_utf8(std::string& out, char32_t code_point) {
  const bool encodable = code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
  if (!encodable) code_point = 0xFFFD;  // replacement character
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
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
