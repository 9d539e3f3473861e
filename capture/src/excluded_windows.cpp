/*
 * Keeps a process-wide, mutex-guarded set of excluded window ids. Inserting an id twice or erasing
 * an absent id changes nothing, and reads copy the set out in ascending order under the same lock.
 */
#include "excluded_windows.hpp"

#include <set>

#include "thread_annotations.hpp"

namespace tessorin::capture {
namespace {

struct ExcludedWindows {
  Mutex mutex;
  std::set<std::uint64_t> ids GUARDED_BY(mutex);
};

ExcludedWindows& list() {
  // Never deleted, so its mutex outlasts every static destructor.
  static auto* const windows = new ExcludedWindows;  // lives until the process ends
  return *windows;
}

}  // namespace

void remember_excluded_window(std::uint64_t window_id) {
  ExcludedWindows& windows = list();
  MutexLock lock(windows.mutex);
  windows.ids.insert(window_id);
}

void forget_excluded_window(std::uint64_t window_id) {
  ExcludedWindows& windows = list();
  MutexLock lock(windows.mutex);
  windows.ids.erase(window_id);
}

std::vector<std::uint64_t> excluded_window_ids() {
  ExcludedWindows& windows = list();
  MutexLock lock(windows.mutex);
  // The copy is made under the lock, and std::set ordering makes it ascending.
  return {windows.ids.begin(), windows.ids.end()};
}

}  // namespace tessorin::capture
