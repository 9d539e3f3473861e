#include "excluded_windows.hpp"

#include <mutex>
#include <set>

namespace tessorin::capture {
namespace {

struct ExcludedWindows {
  std::mutex mutex;
  std::set<std::uint64_t> ids;
};

ExcludedWindows& list() {
  static auto* const windows = new ExcludedWindows;  // lives until the process ends
  return *windows;
}

}  // namespace

void remember_excluded_window(std::uint64_t window_id) {
  std::lock_guard lock(list().mutex);
  list().ids.insert(window_id);
}

void forget_excluded_window(std::uint64_t window_id) {
  std::lock_guard lock(list().mutex);
  list().ids.erase(window_id);
}

std::vector<std::uint64_t> excluded_window_ids() {
  std::lock_guard lock(list().mutex);
  return {list().ids.begin(), list().ids.end()};
}

}  // namespace tessorin::capture
