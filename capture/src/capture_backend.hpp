#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture_types.hpp"
#include "event_sink.hpp"
#include "result.hpp"

namespace tessorin::capture {

// The sink of a screen session. Frames of one session must come from one thread or serial queue
// at a time.
class ScreenEventSink : public EventSink<Frame> {
 public:
  // Whether a frame handed over now would be queued rather than dropped. A backend asks before it
  // draws or copies a frame, so a frame that would be dropped costs no pixels and shows as the
  // same gap in `sequence`. Cheap, and never blocks; the answer holds until that thread's next
  // deliver, because only deliveries take room.
  virtual bool accepts_frame() const { return true; }
};

// The sink of a system-audio session.
using AudioEventSink = EventSink<AudioChunk>;

// A running capture. stop() is called at most once and returns when the session produces no more
// events; destroying the session releases it (and ends the capture if stop() was never called).
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  virtual void stop() = 0;
};

// One object per process; every operation may be called from any thread, concurrently.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  virtual std::string_view name() const = 0;
  virtual Result<std::vector<Source>, CodedError> list_sources() = 0;
  virtual Result<Frame, CodedError> thumbnail(const std::string& source_id, std::uint32_t max_width,
                                              std::uint32_t max_height) = 0;
  // On failure the backend keeps nothing of the sink.
  virtual Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string& source_id,
                                                                           const ScreenOptions& options,
                                                                           std::shared_ptr<ScreenEventSink> sink) = 0;
  virtual Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(
      std::shared_ptr<AudioEventSink> sink) = 0;
  // The excluded-window set, which display streams and thumbnails cut out. The backend is its
  // one owner: what excluded_windows() answers is what its pictures leave out.
  // Neither can fail: an id that names no window is kept, or removed, all the same.
  virtual void exclude_window(std::uint64_t window_id) = 0;
  virtual void include_window(std::uint64_t window_id) = 0;
  // Ascending.
  virtual std::vector<std::uint64_t> excluded_windows() const = 0;
  // Whether pictures leave the excluded windows out. A backend that cannot (the desktop picks
  // what it shares) still keeps the set, and says so here.
  virtual bool cuts_out_excluded_windows() const { return true; }
  // Never prompts.
  virtual PermissionStatus permission_status() = 0;
  // May prompt the user.
  virtual PermissionStatus request_permission() = 0;
};

// The process's one backend, from TESSORIN_CAPTURE_MOCK at first use (backend_choice.hpp).
CaptureBackend& capture_backend();
// The backend if some call has made it, else null (and nothing was ever excluded).
CaptureBackend* capture_backend_if_made();

}  // namespace tessorin::capture
