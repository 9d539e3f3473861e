#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "thread_annotations.hpp"

namespace tessorin {

// The session ids of one addon: 1, 2, 3, ... in order of registration across every environment
// of the process, so an id never names two sessions (the counter wraps after 2^32 − 1).
class SessionIds {
 public:
  std::uint32_t take() { return next_.fetch_add(1); }

 private:
  std::atomic<std::uint32_t> next_{1};
};

// The running sessions of one Node environment, by id. A session leaves through stop(), which
// stops it and releases it with no lock held, so other starts and stops are not held up
// meanwhile; or through close(), when its environment is torn down.
// `Session` has a stop() member; destroying it releases it.
template <typename Session>
class SessionRegistry {
 public:
  explicit SessionRegistry(SessionIds& ids) : ids_(ids) {}
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  // Registers the session under the next id. Once the registry is closed nobody can stop it
  // any more, so it is stopped and released at once (the id is still used up).
  std::uint32_t add(std::unique_ptr<Session> session) EXCLUDES(mutex_) {
    const std::uint32_t id = ids_.take();
    std::unique_ptr<Session> displaced;  // only after the counter wrapped
    {
      MutexLock lock(mutex_);
      if (!closed_) {
        auto [entry, inserted] = sessions_.try_emplace(id, std::move(session));
        if (!inserted) {
          displaced = std::move(entry->second);
          entry->second = std::move(session);
        }
      }
    }
    if (session) {
      session->stop();
      session.reset();
    }
    // A displaced session is released without its stop() (releasing ends it), outside the lock.
    displaced.reset();
    return id;
  }

  // False when no session has that id.
  bool stop(std::uint32_t id) EXCLUDES(mutex_) {
    std::unique_ptr<Session> session;
    {
      MutexLock lock(mutex_);
      auto found = sessions_.find(id);
      if (found == sessions_.end()) return false;
      session = std::move(found->second);
      sessions_.erase(found);
    }
    session->stop();
    session.reset();
    return true;
  }

  // Stops and releases every session, one after the other, outside the lock; sessions added
  // from now on are stopped as they arrive.
  void close() EXCLUDES(mutex_) {
    std::map<std::uint32_t, std::unique_ptr<Session>> sessions;
    {
      MutexLock lock(mutex_);
      closed_ = true;
      sessions.swap(sessions_);
    }
    for (auto& [id, session] : sessions) {
      session->stop();
      session.reset();
    }
  }

  std::size_t size() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return sessions_.size();
  }

 private:
  SessionIds& ids_;
  mutable Mutex mutex_;
  std::map<std::uint32_t, std::unique_ptr<Session>> sessions_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
};

}  // namespace tessorin
