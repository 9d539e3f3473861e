// The mock backend's environment-number rule, against a plain reading of it, and the settings the
// three variables' texts give.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backends/mock/env_knobs.hpp"
#include "fuzz_check.hpp"

using namespace tessorin::capture::mock;

namespace {

std::optional<std::uint64_t> reference_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned __int128 value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > UINT64_MAX) return std::nullopt;
  }
  return static_cast<std::uint64_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::uint64_t> number = parse_env_number(text);
  FUZZ_CHECK(number == reference_number(text));

  // The same text as each variable (a C string ends at the first NUL, as the environment does).
  const std::string c_text(text);
  const MockSettings settings = settings_from_texts(c_text.c_str(), c_text.c_str(), c_text.c_str());
  const std::optional<std::uint64_t> as_c_string = reference_number(std::string_view(c_text.c_str()));
  FUZZ_CHECK(settings.lose_after_ms == as_c_string);
  FUZZ_CHECK(settings.latency == latency_from_ms(as_c_string.value_or(0)));
  FUZZ_CHECK(settings.latency.nanoseconds < 1'000'000'000u);
  return 0;
}
