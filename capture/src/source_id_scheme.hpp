#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessorin::capture {

enum class SourceIdKind { Display, Window };

struct SourceIdNumber {
  SourceIdKind kind;
  std::uint32_t number;
  friend bool operator==(const SourceIdNumber&, const SourceIdNumber&) = default;
};

// How a platform backend spells its source ids: a display prefix or a window prefix, then a
// number. Every platform backend reads its ids by the same strict rule.
class SourceIdScheme {
 public:
  constexpr SourceIdScheme(std::string_view display_prefix, std::string_view window_prefix)
      : display_prefix_(display_prefix), window_prefix_(window_prefix) {}

  std::string display_id(std::uint32_t number) const;
  std::string window_id(std::uint32_t number) const;
  // The kind and number of an id: one of the two prefixes, then an optional "+" and one or more
  // ASCII digits whose value fits in 32 bits. Nothing for anything else.
  std::optional<SourceIdNumber> parse(std::string_view id) const;

 private:
  std::string_view display_prefix_;
  std::string_view window_prefix_;
};

}  // namespace tessorin::capture
