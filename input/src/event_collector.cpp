#include "event_collector.hpp"

#include <utility>

#include "batch_order.hpp"

namespace tessorin::input {

void EventCollector::record(InputEvent event) {
  last_known_ = Position{event.x, event.y};
  pending_.push_back(std::move(event));
}

bool EventCollector::sample_cursor(double x, double y, double timestamp_us) {
  if (last_known_ && last_known_->x == x && last_known_->y == y) return false;
  last_known_ = Position{x, y};
  InputEvent move;
  move.kind = InputEventKind::Move;
  move.x = x;
  move.y = y;
  move.timestamp_us = timestamp_us;
  pending_.push_back(std::move(move));
  return true;
}

std::vector<InputEvent> EventCollector::take_batch() {
  std::vector<InputEvent> batch = std::exchange(pending_, {});
  order_batch(batch);
  return batch;
}

}  // namespace tessorin::input
