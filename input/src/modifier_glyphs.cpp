#include "modifier_glyphs.hpp"

#include <array>
#include <utility>

namespace tessorin::input {

std::vector<std::string_view> modifier_glyphs(std::uint64_t flags) {
  static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 4> kInOrder = {{
      {kControlFlag, kControlGlyph},
      {kOptionFlag, kOptionGlyph},
      {kShiftFlag, kShiftGlyph},
      {kCommandFlag, kCommandGlyph},
  }};
  std::vector<std::string_view> glyphs;
  for (const auto& [mask, glyph] : kInOrder) {
    if ((flags & mask) != 0) glyphs.push_back(glyph);
  }
  return glyphs;
}

}  // namespace tessorin::input
