#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::input {

// InputStartOptions as read from JavaScript; an absent (undefined) property stays empty.
struct StartOptions {
  std::optional<std::uint32_t> hz;
  std::optional<bool> keys;

  // 60 when absent, else clamped to 1 ... 240.
  std::uint32_t effective_rate() const;
  // True only for the boolean true.
  bool keys_enabled() const { return keys.value_or(false); }
};

// Reads `hz`, then `keys`. A conversion error names the field (InputStartOptions.hz); an
// exception raised while reading a property stays pending for the caller.
Result<StartOptions, HostError> read_start_options(napi_env env, napi_value options);

}  // namespace tessorin::input
