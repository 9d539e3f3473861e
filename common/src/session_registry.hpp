#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace tessorin {

// The running sessions of one addon, by id. Ids are 1, 2, 3, ... in order of registration (the
// counter wraps after 2^32 − 1 registrations). A session leaves only through stop(), which stops
// it and releases it with no lock held, so other starts and stops are not held up meanwhile.
// `Session` has a stop() member; destroying it releases it.
template <typename Session>
class SessionRegistry {
 public:
  std::uint32_t add(std::unique_ptr<Session> session) {
    const std::uint32_t id = next_id_.fetch_add(1);
    std::unique_ptr<Session> displaced;  // only after the counter wrapped
    {
      std::lock_guard lock(mutex_);
      auto [entry, inserted] = sessions_.try_emplace(id, std::move(session));
      if (!inserted) {
        displaced = std::move(entry->second);
        entry->second = std::move(session);
      }
    }
    // A displaced session is released without its stop() (releasing ends it), outside the lock.
    displaced.reset();
    return id;
  }

  // False when no session has that id.
  bool stop(std::uint32_t id) {
    std::unique_ptr<Session> session;
    {
      std::lock_guard lock(mutex_);
      auto found = sessions_.find(id);
      if (found == sessions_.end()) return false;
      session = std::move(found->second);
      sessions_.erase(found);
    }
    session->stop();
    session.reset();
    return true;
  }

 private:
  std::atomic<std::uint32_t> next_id_{1};
  std::mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<Session>> sessions_;
};

}  // namespace tessorin
