#include "key_names.hpp"

#include <array>

namespace tessorin::input {
namespace {

// Indexed by virtual key code; an empty entry means the key is not reported.
constexpr std::array<std::string_view, 127> kKeyNames = [] {
  std::array<std::string_view, 127> names{};
  // clang-format off
  constexpr std::string_view kFirstRows[] = {
      /*  0 */ "A", "S", "D", "F", "H", "G", "Z", "X",
      /*  8 */ "C", "V", "",  "B", "Q", "W", "E", "R",
      /* 16 */ "Y", "T", "1", "2", "3", "4", "6", "5",
      /* 24 */ "=", "9", "7", "-", "8", "0", "]", "O",
      /* 32 */ "U", "[", "I", "P", "Enter", "L", "J", "'",
      /* 40 */ "K", ";", "\\", ",", "/", "N", "M", ".",
      /* 48 */ "Tab", "Space", "`", "Backspace", "", "Esc",
  };
  // clang-format on
  for (std::size_t code = 0; code < std::size(kFirstRows); ++code) names[code] = kFirstRows[code];
  names[117] = "Delete";  // forward delete
  names[123] = "\u2190";  // ←
  names[124] = "\u2192";  // →
  names[125] = "\u2193";  // ↓
  names[126] = "\u2191";  // ↑
  return names;
}();

}  // namespace

std::optional<std::string_view> key_name(std::uint64_t key_code) {
  if (key_code >= kKeyNames.size() || kKeyNames[key_code].empty()) return std::nullopt;
  return kKeyNames[key_code];
}

}  // namespace tessorin::input
