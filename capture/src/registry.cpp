#include "registry.hpp"

#include "session_registry.hpp"

namespace tessorin::capture {
namespace {

SessionRegistry<CaptureSession>& registry() {
  // Never destroyed: sessions may still run while the process exits.
  static auto* const instance = new SessionRegistry<CaptureSession>;
  return *instance;
}

}  // namespace

std::uint32_t register_session(std::unique_ptr<CaptureSession> session) { return registry().add(std::move(session)); }

bool stop_session(std::uint32_t id) { return registry().stop(id); }

}  // namespace tessorin::capture
