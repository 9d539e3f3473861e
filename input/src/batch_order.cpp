#include "batch_order.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tessorin::input {
namespace {

// Maps a double to an integer whose signed order is the total order of the doubles: negative
// values have their magnitude bits flipped so that larger magnitudes sort lower.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  const auto magnitude_flip = static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  return bits ^ magnitude_flip;
}

}  // namespace

bool total_order_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

void order_batch(std::vector<InputEvent>& batch) {
  std::stable_sort(batch.begin(), batch.end(), [](const InputEvent& a, const InputEvent& b) {
    return total_order_less(a.timestamp_us, b.timestamp_us);
  });
}

}  // namespace tessorin::input
