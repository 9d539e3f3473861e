#include "backends/macos/tap_switch_offs.hpp"

namespace tessorin::input {

bool TapSwitchOffs::switch_back_on(double now_us) {
  recent_us_.push_back(now_us);
  while (recent_us_.size() > kLimit) recent_us_.pop_front();
  return recent_us_.size() < kLimit || now_us - recent_us_.front() >= window_us_;
}

}  // namespace tessorin::input
