// The "x11" backend of a build made without the XCB headers: every screen operation says which
// packages to install; system audio works when its own headers were there.
#include "backends/linux/excluded_set.hpp"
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
    return linux_backend::pulse::start_pulse_system_audio(std::move(sink));
  }
  // The set is kept all the same, so that a caller's exclusions read back as made.
  void exclude_window(std::uint64_t window_id) override { excluded_.add(window_id); }
  void include_window(std::uint64_t window_id) override { excluded_.remove(window_id); }
  std::vector<std::uint64_t> excluded_windows() const override {
    const std::set<std::uint64_t> windows = excluded_.snapshot();
    return {windows.begin(), windows.end()};
  }
  PermissionStatus permission_status() override { return PermissionStatus::Denied; }
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }

 private:
  linux_backend::ExcludedSet excluded_;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_x11_backend() { return std::make_unique<UnbuiltX11Backend>(); }

}  // namespace tessorin::capture
