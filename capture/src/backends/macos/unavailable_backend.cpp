/*
 * Provides a backend under the "screencapturekit" name that refuses all four capture calls with
 * PERMISSION_DENIED. It accepts exclusion changes as successes and reports permission as not
 * determined or denied. make_screencapturekit_backend hands out a fresh instance on each call.
 */
#include "unavailable_backend.hpp"

namespace tessorin::capture {
namespace {

// This one error answers listing, thumbnails, screen streams and system audio alike.
CodedError not_allowed() { return {ErrorCode::PermissionDenied, "Screen recording isn't allowed for Tessorin."}; }

class UnavailableScreenCaptureKit final : public CaptureBackend {
 public:
  std::string_view name() const override { return "screencapturekit"; }
  Result<std::vector<Source>, CodedError> list_sources() override { return not_allowed(); }
  Result<Frame, CodedError> thumbnail(const std::string&, std::uint32_t, std::uint32_t) override {
    return not_allowed();
  }
  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string&, const ScreenOptions&,
                                                                   std::shared_ptr<ScreenEventSink>) override {
    return not_allowed();
  }
  Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(std::shared_ptr<AudioEventSink>) override {
    return not_allowed();
  }
  // Both exclusion calls report success without recording the window id.
  Result<bool, CodedError> exclude_window(std::uint64_t) override { return true; }
  Result<bool, CodedError> include_window(std::uint64_t) override { return true; }
  // Preflight without the platform: not allowed, which reads as not determined.
  PermissionStatus permission_status() override { return PermissionStatus::NotDetermined; }
  // A request that cannot be granted reads as denied.
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }
};

}  // namespace

std::unique_ptr<CaptureBackend> make_screencapturekit_backend() {
  return std::make_unique<UnavailableScreenCaptureKit>();
}

}  // namespace tessorin::capture
