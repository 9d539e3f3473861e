// Source ids (the ScreenCaptureKit backend's prefixes over the rule every platform backend shares):
// any text parses to what a plain reading of the rule gives, and a parsed id prints back to a
// text that parses the same.
#include <cstdint>
#include <optional>
#include <string_view>

#include "backends/macos/source_ids.hpp"
#include "fuzz_check.hpp"

using tessorin::capture::sck::SourceIdKind;
using tessorin::capture::sck::SourceIdNumber;

namespace {

std::optional<SourceIdNumber> reference_parse(std::string_view id) {
  SourceIdKind kind;
  if (id.starts_with("sck-display-")) {
    kind = SourceIdKind::Display;
    id.remove_prefix(12);
  } else if (id.starts_with("sck-window-")) {
    kind = SourceIdKind::Window;
    id.remove_prefix(11);
  } else {
    return std::nullopt;
  }
  if (id.starts_with('+')) id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return SourceIdNumber{kind, static_cast<std::uint32_t>(value)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view id(reinterpret_cast<const char*>(data), size);
  const std::optional<SourceIdNumber> parsed = tessorin::capture::sck::parse_source_id(id);
  FUZZ_CHECK(parsed == reference_parse(id));
  if (parsed) {
    const auto printed = parsed->kind == SourceIdKind::Display
                             ? tessorin::capture::sck::display_source_id(parsed->number)
                             : tessorin::capture::sck::window_source_id(parsed->number);
    FUZZ_CHECK(tessorin::capture::sck::parse_source_id(printed) == parsed);
  }
  return 0;
}
