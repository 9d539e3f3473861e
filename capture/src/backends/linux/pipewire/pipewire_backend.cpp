#include "backends/linux/pipewire/pipewire_backend.hpp"

#include <chrono>
#include <cstdlib>

#include "backends/linux/linux_capture_backend.hpp"
#include "backends/linux/pipewire/choice_memory.hpp"
#include "backends/linux/pipewire/portal_session.hpp"
#include "backends/linux/pipewire/portal_sources.hpp"
#include "backends/linux/pipewire/screencast_portal.hpp"

namespace tessorin::capture {
namespace {

using linux_backend::pipewire::PortalKind;

// The portal answers a property read in about a millisecond; a second leaves room for a busy bus.
constexpr std::chrono::milliseconds kProbeLimit{1000};

class PipeWireBackend final : public linux_backend::LinuxCaptureBackend {
 public:
  std::string_view name() const override { return "pipewire"; }

  Result<std::vector<Source>, CodedError> list_sources() override {
    TESSORIN_TRY(features, linux_backend::pipewire::probe_screencast_portal(kProbeLimit));
    return linux_backend::pipewire::portal_sources(features.source_types, memory_->sizes());
  }

  Result<Frame, CodedError> thumbnail(const std::string& source_id, std::uint32_t, std::uint32_t) override {
    if (!linux_backend::pipewire::portal_kind_of(source_id)) return not_found(source_id);
    return CodedError{ErrorCode::NotAvailable,
                      "On Wayland the screen or window is chosen in the system dialog when recording starts, so "
                      "there is nothing to take a thumbnail of before then."};
  }

  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string& source_id,
                                                                   const ScreenOptions& options,
                                                                   std::shared_ptr<ScreenEventSink> sink) override {
    const std::optional<PortalKind> kind = linux_backend::pipewire::portal_kind_of(source_id);
    if (!kind) return not_found(source_id);
    return linux_backend::pipewire::start_portal_session(*kind, options, std::move(sink), memory_);
  }

  // The portal has no way to leave windows out of what it shares: the set is kept, so that it
  // reads back as made, and cuts_out_excluded_windows() says it is not applied.
  bool cuts_out_excluded_windows() const override { return false; }

  // The portal asks the user at each start (its dialog is the consent), so there is nothing to
  // ask beforehand: granted when the portal is there to ask, denied when it is not.
  PermissionStatus permission_status() override {
    return linux_backend::pipewire::probe_screencast_portal(kProbeLimit) ? PermissionStatus::Granted
                                                                         : PermissionStatus::Denied;
  }
  PermissionStatus request_permission() override { return permission_status(); }

 private:
  static CodedError not_found(const std::string& source_id) {
    return {ErrorCode::SourceNotFound, source_id + " is not a source of the screen-sharing portal."};
  }

  const std::shared_ptr<linux_backend::pipewire::ChoiceMemory> memory_ =
      std::make_shared<linux_backend::pipewire::ChoiceMemory>();
};

}  // namespace

std::unique_ptr<CaptureBackend> make_pipewire_backend() { return std::make_unique<PipeWireBackend>(); }

bool portal_capture_chosen() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || wayland[0] == '\0') return false;
  return linux_backend::pipewire::probe_screencast_portal(kProbeLimit).ok();
}

}  // namespace tessorin::capture
