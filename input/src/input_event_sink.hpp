#pragma once

#include <vector>

#include "errors.hpp"
#include "input_event.hpp"

namespace tessorin::input {

// Where a backend hands what a session produces. Shared between the module and the backend's
// worker thread; callable from any thread, never blocks, never fails towards the caller. Each
// call reaches JavaScript as exactly one callback call.
class InputEventSink {
 public:
  virtual ~InputEventSink() = default;
  // A non-empty batch, already in batch order.
  virtual void deliver_batch(std::vector<InputEvent> batch) = 0;
  virtual void deliver_error(CodedError error) = 0;
};

}  // namespace tessorin::input
