// Key naming and key text for any key code, modifier flags and character: names only for the
// codes that have one, glyphs in their fixed order, and valid UTF-8 whose upper-cased character
// expands to one to three code points.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.hpp"
#include "key_names.hpp"
#include "key_text.hpp"
#include "modifier_glyphs.hpp"
#include "unicode_upper_case.hpp"

using namespace tessorin::input;

namespace {

// The code points of valid UTF-8 (no surrogates, nothing above U+10FFFF, shortest forms only),
// or nothing.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  // Walks the text one encoded character at a time; any malformed byte anywhere makes the whole
  // result empty rather than partial.
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte (10xxxxxx) or a byte from 0xF8 up falls through to 0 and is rejected.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || i + length > text.size()) return std::nullopt;
    // Keeps only the payload bits of the lead byte: 0x7F >> 2 is 0x1F for a two-byte lead, so 0xC3
    // gives 0x03.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      // Every byte after the lead must have the form 10xxxxxx.
      if ((next >> 6) != 0x2) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    // The least code point each length may carry, indexed by length. C0 80 decodes to 0, below
    // 0x80, so that overlong form is refused.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out += cp;
    i += length;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto key_code = input.ConsumeIntegral<std::uint64_t>();
  const auto flags = input.ConsumeIntegral<std::uint64_t>();
  const auto character = static_cast<char32_t>(input.ConsumeIntegral<std::uint32_t>());

  const std::optional<std::string_view> name = key_name(key_code);
  // Codes above 126 must never have a name.
  if (key_code > 126) FUZZ_CHECK(!name);
  if (name) FUZZ_CHECK(!name->empty() && decode_utf8(*name));

  const std::vector<std::string_view> glyphs = modifier_glyphs(flags);
  std::string expected_glyphs;
  // The expected glyphs follow this fixed order whatever the bit order of the flags. Flag bits
  // outside these four add nothing.
  for (const auto& [flag, glyph] : {std::pair{kControlFlag, kControlGlyph}, std::pair{kOptionFlag, kOptionGlyph},
                                    std::pair{kShiftFlag, kShiftGlyph}, std::pair{kCommandFlag, kCommandGlyph}}) {
    if (flags & flag) expected_glyphs += glyph;
  }
  std::string joined;
  for (std::string_view glyph : glyphs) joined += glyph;
  FUZZ_CHECK(joined == expected_glyphs);

  const std::u32string upper = upper_case(character);
  FUZZ_CHECK(!upper.empty() && upper.size() <= 3);
  // The key text must be the glyph prefix followed by the UTF-8 of the upper-cased character, so
  // its tail must decode to as many code points as upper_case returned.
  const std::string text = key_text_from_character(glyphs, character);
  FUZZ_CHECK(text.starts_with(expected_glyphs));
  const std::optional<std::u32string> decoded = decode_utf8(std::string_view(text).substr(expected_glyphs.size()));
  FUZZ_CHECK(decoded && decoded->size() == upper.size());
  // For a named key, the text is the glyphs and the name simply concatenated.
  if (name) FUZZ_CHECK(key_text_from_name(glyphs, *name) == expected_glyphs + std::string(*name));
  return 0;
}
