/*
 * Builds and parses source ids made of a prefix and a decimal number, such as "x11-display-3" or
 * "x11-window-4194305". parse_source_id strips a known prefix and hands the rest to parse_number,
 * which accepts only an optional plus sign followed by digits that fit in 32 bits.
 */
#include "source_ids.hpp"

#include <limits>

namespace tessorin::capture::x11 {
namespace {

constexpr std::string_view kDisplayPrefix = "x11-display-";
constexpr std::string_view kWindowPrefix = "x11-window-";

std::optional<std::uint32_t> parse_number(std::string_view text) {
  // A leading plus is accepted and leading zeros are not rejected, so "+7" and "007" both parse to
  // 7.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The check runs after each digit, so the 64-bit value can never overflow. For example,
    // "4294967296" is rejected at its last digit.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::string display_source_id(std::uint32_t number) { return std::string(kDisplayPrefix) + std::to_string(number); }

std::string window_source_id(std::uint32_t window) { return std::string(kWindowPrefix) + std::to_string(window); }

std::optional<SourceIdNumber> parse_source_id(std::string_view id) {
  SourceIdKind kind;
  if (id.starts_with(kDisplayPrefix)) {
    kind = SourceIdKind::Display;
    id.remove_prefix(kDisplayPrefix.size());
  } else if (id.starts_with(kWindowPrefix)) {
    kind = SourceIdKind::Window;
    id.remove_prefix(kWindowPrefix.size());
  } else {
    // Any other prefix, including an empty id, yields no result.
    return std::nullopt;
  }
  const std::optional<std::uint32_t> number = parse_number(id);
  if (!number) return std::nullopt;
  return SourceIdNumber{kind, *number};
}

}  // namespace tessorin::capture::x11
