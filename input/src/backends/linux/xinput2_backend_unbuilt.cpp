// The "xinput2" backend of a build made without the headers of XCB's input extensions or
// xkbcommon: a start says which packages to install.
#include "backends/linux/xinput2_backend.hpp"
#include "linux/built_without.hpp"

namespace tessorin::input {
namespace {

class UnbuiltXInput2Backend final : public InputBackend {
 public:
  std::string_view name() const override { return "xinput2"; }
  Result<std::unique_ptr<InputSession>, CodedError> start(std::uint32_t, bool,
                                                          std::shared_ptr<InputEventSink>) override {
    return linux_runtime::built_without("xinput2 input capture", TESSORIN_XINPUT2_MISSING_PACKAGES);
  }
  PermissionStatus permission_status() override { return PermissionStatus::Denied; }
  PermissionStatus request_permission() override { return PermissionStatus::Denied; }
};

}  // namespace

std::unique_ptr<InputBackend> make_xinput2_backend() { return std::make_unique<UnbuiltXInput2Backend>(); }

}  // namespace tessorin::input
