/*
 * Supplies a LinuxCaptureBackend for a backend that is not built. It returns the stored CodedError
 * from listing, thumbnail and capture calls, reports permission as denied, and passes the
 * cuts_out_excluded_windows flag through as given. Since the class sits in an anonymous namespace,
 * make_unbuilt_screen_backend is the only way to create one.
 */
#include "backends/linux/linux_capture_backend.hpp"

namespace tessorin::capture::linux_backend {
namespace {

class UnbuiltScreenBackend final : public LinuxCaptureBackend {
 public:
  // name is kept as a string_view, so the caller's text must outlive the backend.
  UnbuiltScreenBackend(std::string_view name, CodedError not_built, bool cuts_out_excluded_windows)
      : name_(name), not_built_(std::move(not_built)), cuts_out_excluded_windows_(cuts_out_excluded_windows) {}

  std::string_view name() const override { return name_; }
  // The Result is built implicitly from the stored error, so each call returns a copy of the same
  // error.
  Result<std::vector<Source>, CodedError> list_sources() override { return not_built_; }
  Result<Frame, CodedError> thumbnail(const std::string&, std::uint32_t, std::uint32_t) override { return not_built_; }
  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string&, const ScreenOptions&,
                                                                   std::shared_ptr<ScreenEventSink>) override {
    return not_built_;
  }
  bool cuts_out_excluded_windows() const override { return cuts_out_excluded_windows_; }
  // Both querying and requesting permission report Denied without asking the system.
  PermissionStatus permission_status() override { return PermissionStatus::Denied; }
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }

 private:
  const std::string_view name_;
  const CodedError not_built_;
  const bool cuts_out_excluded_windows_;
};

}  // namespace

std::unique_ptr<CaptureBackend> make_unbuilt_screen_backend(std::string_view name, CodedError not_built,
                                                            bool cuts_out_excluded_windows) {
  // The error is moved into the backend and returned by every capture-related call.
  return std::make_unique<UnbuiltScreenBackend>(name, std::move(not_built), cuts_out_excluded_windows);
}

}  // namespace tessorin::capture::linux_backend
