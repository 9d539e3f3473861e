#pragma once

#include <variant>

#include "errors.hpp"

namespace tessorin {

// Where a backend hands what one session produces, one event at a time: an item (a frame, an
// audio chunk, a batch of input events) or an error. Shared by the module and the backend;
// calling it never blocks and never fails, from any thread. Both addons' sinks have this shape.
template <typename Item>
class EventSink {
 public:
  using Event = std::variant<Item, CodedError>;

  virtual ~EventSink() = default;
  virtual void deliver(Event event) = 0;
};

}  // namespace tessorin
