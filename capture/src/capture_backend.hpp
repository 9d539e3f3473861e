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

// The sinks of a screen and of a system-audio session. Frames of one session must come from one
// thread or serial queue at a time.
using ScreenEventSink = EventSink<Frame>;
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
  virtual Result<bool, CodedError> exclude_window(std::uint64_t window_id) = 0;
  virtual Result<bool, CodedError> include_window(std::uint64_t window_id) = 0;
  // Never prompts.
  virtual PermissionStatus permission_status() = 0;
  // May prompt the user.
  virtual PermissionStatus request_permission() = 0;
};

}  // namespace tessorin::capture
