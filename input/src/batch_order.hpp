#pragma once

#include <vector>

#include "input_event.hpp"

namespace tessorin::input {

// Whether `a` comes before `b` in the IEEE-754 total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
bool total_order_less(double a, double b);

// Sorts a batch by timestamp, ascending, comparing the doubles by their IEEE-754 total order.
// The sort is stable: records with equal timestamps keep the order in which they were recorded.
void order_batch(std::vector<InputEvent>& batch);

}  // namespace tessorin::input
