/*
 * Keeps a set of excluded window numbers and a list of running display streams, each paired with
 * its display id, so that a change to the set can be pushed to every stream. exclude and include
 * only edit the set under its lock and reach no stream by themselves; apply_filters has to be
 * called afterwards. build_display_filter copies the set and matches it against the windows in the
 * content it is given. Streams register for an increasing id and are removed by that id.
 * apply_filters walks the list under its lock, finds each stream's display and hands the stream a
 * freshly built filter.
 */
#include "window_exclusion.hpp"

#include <algorithm>

namespace tessorin::capture::sck {

void WindowExclusion::exclude(std::uint32_t window_id) {
  MutexLock lock(set_mutex_);
  excluded_window_ids_.insert(window_id);
}

void WindowExclusion::include(std::uint32_t window_id) {
  MutexLock lock(set_mutex_);
  excluded_window_ids_.erase(window_id);
}

std::set<std::uint32_t> WindowExclusion::snapshot() const {
  MutexLock lock(set_mutex_);
  return excluded_window_ids_;
}

Owned<ContentFilter> WindowExclusion::build_display_filter(ScreenCaptureKit& framework, const ShareableContent& content,
                                                           const Display& display) const {
  // Copying the set keeps its lock short. Inside apply_filters, this is the nested lock, taken
  // while the list's lock is already held.
  const std::set<std::uint32_t> excluded = snapshot();
  // Only windows on screen now can be named; one that appears later is not covered.
  std::vector<const Window*> hidden;
  for (const Window* window : content.windows()) {
    if (excluded.contains(window->window_id())) hidden.push_back(window);
  }
  return framework.make_display_filter(display, hidden);
}

std::uint32_t WindowExclusion::register_display_stream(Owned<Stream> stream, std::uint32_t display_id) {
  // fetch_add is atomic, so two registrations running at once still get distinct ids. The counter
  // is read before the list's lock is taken.
  const std::uint32_t registration_id = next_registration_id_.fetch_add(1);
  MutexLock lock(list_mutex_);
  live_display_streams_.push_back({registration_id, std::move(stream), display_id});
  return registration_id;
}

void WindowExclusion::unregister_display_stream(std::uint32_t registration_id) {
  MutexLock lock(list_mutex_);
  // Every entry with this id is erased, and an unknown id leaves the list as it was. Erasing an
  // entry drops the list's reference to its stream.
  std::erase_if(live_display_streams_,
                [&](const LiveDisplayStream& entry) { return entry.registration_id == registration_id; });
}

bool WindowExclusion::has_live_display_streams() const {
  MutexLock lock(list_mutex_);
  return !live_display_streams_.empty();
}

std::vector<std::uint32_t> WindowExclusion::live_registration_ids() const {
  MutexLock lock(list_mutex_);
  std::vector<std::uint32_t> ids;
  for (const LiveDisplayStream& entry : live_display_streams_) ids.push_back(entry.registration_id);
  return ids;
}

void WindowExclusion::apply_filters(ScreenCaptureKit& framework, const ShareableContent& content) {
  MutexLock lock(list_mutex_);
  for (const LiveDisplayStream& entry : live_display_streams_) {
    const auto displays = content.displays();
    const auto display = std::find_if(displays.begin(), displays.end(),
                                      [&](const Display* d) { return d->display_id() == entry.display_id; });
    if (display == displays.end()) continue;  // the display is gone
    // Each stream takes its own snapshot of the set, so an exclude that lands in the middle of the
    // loop reaches only the streams after it.
    const Owned<ContentFilter> filter = build_display_filter(framework, content, **display);
    entry.stream->update_content_filter(*filter);
  }
}

}  // namespace tessorin::capture::sck
