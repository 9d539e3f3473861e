#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

#include "port/screencapturekit.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::sck {

// The backend's excluded-window set and its live display list: which windows every display
// stream must cut out, and which display streams are running so that a change reaches them.
//
// Lock order: the list's mutex, then the set's. Only apply_filters holds both; everything else
// takes one at a time. No lock is held while the platform is called, except in apply_filters.
class WindowExclusion {
 public:
  // Inserts or removes a window number; both leave the set as it was when there is nothing to do.
  void exclude(std::uint32_t window_id);
  void include(std::uint32_t window_id);
  // A copy of the set, taken under its lock.
  std::set<std::uint32_t> snapshot() const;

  // A filter that shows `display` without the excluded windows that are in `content` now.
  Owned<ContentFilter> build_display_filter(ScreenCaptureKit& framework, const ShareableContent& content,
                                            const Display& display) const;

  // Enters a running display stream (the list keeps its own reference) and returns its
  // registration id: 1 for the first, then one more per registration.
  std::uint32_t register_display_stream(Owned<Stream> stream, std::uint32_t display_id);
  // Removes the entries with that id and releases their streams.
  void unregister_display_stream(std::uint32_t registration_id);
  bool has_live_display_streams() const;
  // The registration ids in the list, in registration order.
  std::vector<std::uint32_t> live_registration_ids() const;

  // Gives every live display stream whose display is in `content` a new filter built from the
  // set as it is now. Holds the list's lock throughout.
  void apply_filters(ScreenCaptureKit& framework, const ShareableContent& content);

 private:
  struct LiveDisplayStream {
    std::uint32_t registration_id;
    Owned<Stream> stream;
    std::uint32_t display_id;
  };

  mutable Mutex list_mutex_;
  std::vector<LiveDisplayStream> live_display_streams_ GUARDED_BY(list_mutex_);

  // Taken after the list's lock when both are held (apply_filters builds filters from the set).
  mutable Mutex set_mutex_ ACQUIRED_AFTER(list_mutex_);
  std::set<std::uint32_t> excluded_window_ids_ GUARDED_BY(set_mutex_);

  std::atomic<std::uint32_t> next_registration_id_{1};
};

}  // namespace tessorin::capture::sck
