/*
 * Formats and parses source ids written as a prefix followed by a decimal number. parse tries the
 * display prefix before the window prefix, then hands the rest to parse_number. parse_number
 * accepts only an optional "+" followed by ASCII digits whose value fits in 32 bits.
 */
#include "source_id_scheme.hpp"

#include <limits>

namespace tessorin::capture {
namespace {

std::optional<std::uint32_t> parse_number(std::string_view text) {
  // A lone "+" becomes empty here and is rejected on the next line.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // Signs, spaces and other characters all fail. Leading zeros pass, so "007" and "7" both parse
    // to 7.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so "4294967296" fails on its last digit. The 64-bit value
    // never overflows, because it is at most 4294967295 × 10 + 9 before the check.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string SourceIdScheme::display_id(std::uint32_t number) const {
  return std::string(display_prefix_) + std::to_string(number);
}

std::string SourceIdScheme::window_id(std::uint32_t number) const {
  return std::string(window_prefix_) + std::to_string(number);
}

std::optional<SourceIdNumber> SourceIdScheme::parse(std::string_view id) const {
  SourceIdKind kind;
  // The display prefix is tested first, so it wins if both prefixes match.
  if (id.starts_with(display_prefix_)) {
    kind = SourceIdKind::Display;
    id.remove_prefix(display_prefix_.size());
  } else if (id.starts_with(window_prefix_)) {
    kind = SourceIdKind::Window;
    id.remove_prefix(window_prefix_.size());
  } else {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> number = parse_number(id);
  if (!number) return std::nullopt;
  return SourceIdNumber{kind, *number};
}

}  // namespace tessorin::capture
