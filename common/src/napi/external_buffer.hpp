#pragma once

#include <node_api.h>

#include "byte_buffer.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// A Buffer over the bytes' own memory, freed when the host collects it. Hosts that refuse
// external memory get a copy, and the bytes are freed at once.
Result<napi_value, HostError> buffer_from_bytes(napi_env env, ByteBuffer bytes);

// Asks the engine for a collection soon, so that Buffers JavaScript has dropped give their memory
// back. The engine collects when external memory has grown by some tens of megabytes since the
// last collection; a stream that ended leaves up to that much in dropped frames, and nothing
// more will come to set the collection off. Node-API's only lever is the external memory count:
// a passing report of more, taken back at once, crosses the engine's limit and starts an
// (incremental) collection. JavaScript thread only.
void collect_dropped_buffers(napi_env env);

}  // namespace tessorin::napi
