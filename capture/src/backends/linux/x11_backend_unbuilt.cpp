// The "x11" backend of a build made without the XCB headers: every screen operation says which
// packages to install; system audio works when its own headers were there.
#include "backends/linux/pulse/pulse_system_audio.hpp"
#include "linux/built_without.hpp"
#include "x11_backend.hpp"

namespace tessorin::capture {
namespace {

CodedError not_built() { return linux_runtime::built_without("x11 screen capture", TESSORIN_X11_MISSING_PACKAGES); }

class UnbuiltX11Backend final : public CaptureBackend {
 public:
  std::string_view name() const override { return "x11"; }
  Result<std::vector<Source>, CodedError> list_sources() override { return not_built(); }
  Result<Frame, CodedError> thumbnail(const std::string&, std::uint32_t, std::uint32_t) override { return not_built(); }
  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string&, const ScreenOptions&,
                                                                   std::shared_ptr<ScreenEventSink>) override {
    return not_built();
  }
  Result<std::unique_ptr<CaptureSession>, CodedError> start_system_audio(
      std::shared_ptr<AudioEventSink> sink) override {
    return linux_backend::start_pulse_system_audio(std::move(sink));
  }
  Result<bool, CodedError> exclude_window(std::uint64_t) override { return not_built(); }
  Result<bool, CodedError> include_window(std::uint64_t) override { return not_built(); }
  PermissionStatus permission_status() override { return PermissionStatus::Denied; }
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }
};

}  // namespace

std::unique_ptr<CaptureBackend> make_x11_backend() { return std::make_unique<UnbuiltX11Backend>(); }

}  // namespace tessorin::capture
