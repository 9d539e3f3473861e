#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "capture_types.hpp"

namespace tessorin::capture::mock {

inline constexpr const char* kLoseAfterVariable = "TESSORIN_CAPTURE_MOCK_LOSE_AFTER_MS";
inline constexpr const char* kPermissionVariable = "TESSORIN_CAPTURE_MOCK_PERMISSION";
inline constexpr const char* kLatencyVariable = "TESSORIN_CAPTURE_MOCK_LATENCY_MS";

// The artificial wait of the backend's slow operations.
struct Latency {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  bool is_zero() const { return seconds == 0 && nanoseconds == 0; }
  friend bool operator==(const Latency&, const Latency&) = default;
};

Latency latency_from_ms(std::uint64_t milliseconds);

// The failure knobs of the mock backend.
struct MockSettings {
  std::optional<std::uint64_t> lose_after_ms;  // absent: sources are never lost
  Latency latency;
  PermissionStatus permission = PermissionStatus::Granted;
};

// One or more ASCII digits, optionally after a single '+', with a value that fits in 64 unsigned
// bits. Any other text gives nothing.
std::optional<std::uint64_t> parse_env_number(std::string_view text);

// "denied" and "not-determined", byte for byte; every other text means granted.
PermissionStatus parse_permission(std::string_view text);

// The settings for the three variables' texts; a null pointer stands for an unset variable.
MockSettings settings_from_texts(const char* lose_after, const char* permission, const char* latency);

// Reads the three variables from the process environment, as they are right now.
MockSettings read_mock_settings_from_environment();

}  // namespace tessorin::capture::mock
