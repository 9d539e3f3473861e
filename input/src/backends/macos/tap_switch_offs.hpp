#pragma once

#include <cstddef>
#include <deque>

namespace tessorin::input {

// How often the system has switched a session's tap off. The system does so when a callback ran
// late and also on the user's input (ordinary focus changes do it); either way the tap is switched
// back on, or every later click, scroll and key would be lost while the session looks healthy.
// A tap that is switched off again and again (kLimit times within the window) is being taken
// away: it is left off. Used by one thread at a time.
class TapSwitchOffs {
 public:
  static constexpr std::size_t kLimit = 5;

  explicit TapSwitchOffs(double window_us) : window_us_(window_us) {}

  // Counts a switch-off at now_us (a monotonic clock); whether the tap should be switched back on.
  bool switch_back_on(double now_us);

 private:
  const double window_us_;
  std::deque<double> recent_us_;  // the latest switch-offs, at most kLimit
};

}  // namespace tessorin::input
