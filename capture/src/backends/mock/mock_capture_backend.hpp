#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture_backend.hpp"
#include "env_knobs.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::mock {

// A capture backend with no platform service: two fixed displays and two fixed windows, a
// synthetic moving picture, a test tone, and failure knobs for permission, latency and source loss.
class MockCaptureBackend final : public CaptureBackend {
 public:
  explicit MockCaptureBackend(MockSettings settings);

  std::string_view name() const override;
  Result<std::vector<Source>, CodedError> list_sources() override;
  Result<Frame, CodedError> thumbnail(const std::string& source_id, std::uint32_t max_width,
                                      std::uint32_t max_height) override;
  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string& source_id,
                                                                   const ScreenOptions& options,
                                                                   std::shared_ptr<ScreenEventSink> sink) override;
  Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(std::shared_ptr<AudioEventSink> sink) override;
  void exclude_window(std::uint64_t window_id) override;
  void include_window(std::uint64_t window_id) override;
  std::vector<std::uint64_t> excluded_windows() const override EXCLUDES(excluded_mutex_);
  PermissionStatus permission_status() override;
  PermissionStatus request_permission() override;

 private:
  // Records the id as mentioned, excludes or includes it, and recomputes window_visible_.
  void update_exclusions(std::uint64_t window_id, bool exclude) EXCLUDES(excluded_mutex_, mentioned_mutex_);

  const MockSettings settings_;
  // Read without a lock by every display frame and thumbnail; running sessions share it.
  const std::shared_ptr<std::atomic<bool>> window_visible_;
  mutable Mutex excluded_mutex_;
  std::set<std::uint64_t> excluded_ids_ GUARDED_BY(excluded_mutex_);
  Mutex mentioned_mutex_ ACQUIRED_AFTER(excluded_mutex_);
  std::set<std::uint64_t> mentioned_ids_ GUARDED_BY(mentioned_mutex_);
};

// The mock backend with the settings that the environment gives right now.
std::unique_ptr<CaptureBackend> make_mock_capture_backend();

}  // namespace tessorin::capture::mock
