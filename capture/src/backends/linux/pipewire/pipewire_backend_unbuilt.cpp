// The "pipewire" backend of a build made without the PipeWire and sd-bus headers: every screen
// operation says which packages to install; system audio works when its own headers were there.
#include <cstdlib>

#include "backends/linux/excluded_set.hpp"
#include "backends/linux/pipewire/pipewire_backend.hpp"
#include "backends/linux/pulse/pulse_system_audio.hpp"
#include "linux/built_without.hpp"

namespace tessorin::capture {
namespace {

CodedError not_built() {
  return linux_runtime::built_without("Wayland screen capture", TESSORIN_PIPEWIRE_MISSING_PACKAGES);
}

class UnbuiltPipeWireBackend final : public CaptureBackend {
 public:
  std::string_view name() const override { return "pipewire"; }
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
  bool cuts_out_excluded_windows() const override { return false; }
  PermissionStatus permission_status() override { return PermissionStatus::Denied; }
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }

 private:
  linux_backend::ExcludedSet excluded_;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_pipewire_backend() { return std::make_unique<UnbuiltPipeWireBackend>(); }

bool portal_capture_chosen() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x_display = std::getenv("DISPLAY");
  return wayland != nullptr && wayland[0] != '\0' && (x_display == nullptr || x_display[0] == '\0');
}

}  // namespace tessorin::capture
