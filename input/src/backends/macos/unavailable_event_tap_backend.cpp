// The "cgeventtap" backend on a machine without the system's event services: no event tap can be
// made and listen access is never granted, so it answers the way the real backend answers when
// Input Monitoring access is missing.
#include "backends/macos/event_tap_backend.hpp"

namespace tessorin::input {
namespace {

class UnavailableEventTapBackend final : public InputBackend {
 public:
  std::string_view name() const override { return "cgeventtap"; }

  Result<std::unique_ptr<InputSession>, CodedError> start(std::uint32_t, bool,
                                                          std::shared_ptr<InputEventSink>) override {
    // The sink is dropped on return, which releases both callbacks.
    return CodedError{ErrorCode::PermissionDenied, "Tessorin needs Input Monitoring access to see clicks."};
  }

  // The access check without a prompt reports no access, which reads as not yet decided.
  PermissionStatus permission_status() override { return PermissionStatus::NotDetermined; }
  // Asking cannot obtain access here, which reads as refused.
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }
};

}  // namespace

std::unique_ptr<InputBackend> make_event_tap_backend() { return std::make_unique<UnavailableEventTapBackend>(); }

}  // namespace tessorin::input
