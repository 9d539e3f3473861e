#pragma once

#include <vector>

#include "event_sink.hpp"
#include "input_event.hpp"

namespace tessorin::input {

// A non-empty batch of events, already in batch order. Each one reaches JavaScript as exactly
// one onEvents call.
using InputBatch = std::vector<InputEvent>;

// Where a backend hands what a session produces: batches, or an error. Shared between the
// module and the backend's worker thread.
using InputEventSink = EventSink<InputBatch>;

}  // namespace tessorin::input
