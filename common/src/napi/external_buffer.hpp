#pragma once

#include <node_api.h>

#include "byte_buffer.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// A Buffer over the bytes' own memory, freed when the host collects it. Hosts that refuse
// external memory get a copy, and the bytes are freed at once.
Result<napi_value, HostError> buffer_from_bytes(napi_env env, ByteBuffer bytes);

}  // namespace tessorin::napi
