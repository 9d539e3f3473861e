#pragma once

#include "capture_backend.hpp"

namespace tessorin::capture {

// True only for exactly "1".
bool mock_backend_requested(const char* env_value);

// The process's one backend, created on first use from TESSORIN_CAPTURE_MOCK and kept (never
// destroyed) for the rest of the process.
CaptureBackend& capture_backend();

}  // namespace tessorin::capture
