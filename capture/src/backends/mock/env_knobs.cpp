/*
 * Turns the texts of three environment variables into the mock backend's settings. An unset
 * variable keeps its default. A malformed loss time means sources are never lost, a malformed
 * latency means no wait, and any unknown permission text means granted.
 */
#include "env_knobs.hpp"

#include <cstdlib>
#include <limits>

namespace tessorin::capture::mock {

Latency latency_from_ms(std::uint64_t milliseconds) {
  // For example, 2500 ms gives 2 seconds and 500'000'000 ns. The remainder is below 1000, so the
  // nanoseconds stay under 10^9 and fit in 32 bits.
  return {milliseconds / 1000, static_cast<std::uint32_t>(milliseconds % 1000) * 1'000'000u};
}

std::optional<std::uint64_t> parse_env_number(std::string_view text) {
  // Only ASCII bytes are accepted, so a text that is not valid UTF-8 never passes.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Floor division keeps the overflow check exact: 18446744073709551615 passes, and
    // 18446744073709551616 fails at its last digit.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

PermissionStatus parse_permission(std::string_view text) {
  if (text == "denied") return PermissionStatus::Denied;
  if (text == "not-determined") return PermissionStatus::NotDetermined;
  return PermissionStatus::Granted;
}

MockSettings settings_from_texts(const char* lose_after, const char* permission, const char* latency) {
  MockSettings settings;
  if (lose_after != nullptr) settings.lose_after_ms = parse_env_number(lose_after);
  if (permission != nullptr) settings.permission = parse_permission(permission);
  if (latency != nullptr) settings.latency = latency_from_ms(parse_env_number(latency).value_or(0));
  return settings;
}

MockSettings read_mock_settings_from_environment() {
  return settings_from_texts(std::getenv(kLoseAfterVariable), std::getenv(kPermissionVariable),
                             std::getenv(kLatencyVariable));
}

}  // namespace tessorin::capture::mock
