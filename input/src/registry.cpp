#include "registry.hpp"

#include "session_registry.hpp"

namespace tessorin::input {
namespace {

SessionRegistry<InputSession>& registry() {
  // Never destroyed: sessions may still run while the process exits.
  static auto* const instance = new SessionRegistry<InputSession>;
  return *instance;
}

}  // namespace

std::uint32_t register_session(std::unique_ptr<InputSession> session) { return registry().add(std::move(session)); }

bool stop_session(std::uint32_t id) { return registry().stop(id); }

}  // namespace tessorin::input
