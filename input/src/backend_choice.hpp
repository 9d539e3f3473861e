#pragma once

#include "input_backend.hpp"

namespace tessorin::input {

// True only for exactly "1".
bool mock_backend_requested(const char* env_value);

// The process's one backend, created on first use from TESSORIN_INPUT_MOCK and kept (never
// destroyed) for the rest of the process.
InputBackend& input_backend();

}  // namespace tessorin::input
