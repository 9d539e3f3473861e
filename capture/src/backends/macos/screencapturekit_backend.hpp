#pragma once

#include <memory>

#include "capture_backend.hpp"
#include "port/mac_platform.hpp"
#include "sck_context.hpp"
#include "sck_settings.hpp"

namespace tessorin::capture {

namespace sck {

// The "screencapturekit" backend over a Mac platform. Its process-wide state (the excluded-window
// set and the live display list) lives in the shared context, beside the backend.
class ScreenCaptureKitBackend final : public CaptureBackend {
 public:
  ScreenCaptureKitBackend(std::shared_ptr<MacPlatform> platform, SckSettings settings);

  std::string_view name() const override;
  Result<std::vector<Source>, CodedError> list_sources() override;
  Result<Frame, CodedError> thumbnail(const std::string& source_id, std::uint32_t max_width,
                                      std::uint32_t max_height) override;
  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string& source_id,
                                                                   const ScreenOptions& options,
                                                                   std::shared_ptr<ScreenEventSink> sink) override;
  Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(std::shared_ptr<AudioEventSink> sink) override;
  // Window numbers are 32-bit: an id above that range names no window and changes nothing.
  void exclude_window(std::uint64_t window_id) override;
  void include_window(std::uint64_t window_id) override;
  std::vector<std::uint64_t> excluded_windows() const override;
  PermissionStatus permission_status() override;
  PermissionStatus request_permission() override;

  const std::shared_ptr<SckContext>& context() const { return context_; }

 private:
  const std::shared_ptr<SckContext> context_;
};

}  // namespace sck

// The "screencapturekit" backend of this machine: over the real frameworks on Apple; elsewhere over
// a Mac without screen-recording access, where every capture fails as it would without the
// permission, nothing waits, and the permission is never granted.
std::unique_ptr<CaptureBackend> make_screencapturekit_backend();

}  // namespace tessorin::capture
