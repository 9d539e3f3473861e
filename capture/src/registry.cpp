#include "registry.hpp"

#include <atomic>
#include <map>
#include <mutex>

namespace tessorin::capture {
namespace {

struct Registry {
  std::atomic<std::uint32_t> next_id{1};
  std::mutex mutex;
  std::map<std::uint32_t, std::unique_ptr<CaptureSession>> sessions;
};

Registry& registry() {
  // Never destroyed: sessions may still run while the process exits.
  static auto* const instance = new Registry;
  return *instance;
}

}  // namespace

std::uint32_t register_session(std::unique_ptr<CaptureSession> session) {
  Registry& reg = registry();
  const std::uint32_t id = reg.next_id.fetch_add(1);
  std::lock_guard lock(reg.mutex);
  // A displaced session (only after the counter wrapped) is released without being stopped.
  reg.sessions.insert_or_assign(id, std::move(session));
  return id;
}

bool stop_session(std::uint32_t id) {
  Registry& reg = registry();
  std::unique_ptr<CaptureSession> session;
  {
    std::lock_guard lock(reg.mutex);
    auto found = reg.sessions.find(id);
    if (found == reg.sessions.end()) return false;
    session = std::move(found->second);
    reg.sessions.erase(found);
  }
  session->stop();
  session.reset();
  return true;
}

}  // namespace tessorin::capture
