#pragma once

#include <node_api.h>

#include <map>
#include <memory>
#include <utility>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin::napi {

// One `State` per Node environment (the main thread, or a worker), for what an addon keeps
// beside its sessions, such as references to functions the package's JavaScript gave it. Each
// environment's state is made, used and dropped on that environment's thread; it is dropped
// (destroyed on that thread, so it may delete its references) when the environment is torn
// down. `State` is default-constructible.
template <typename State>
class PerEnvironment {
 public:
  // The calling environment's state, made on first use.
  static Result<State*, HostError> of(napi_env env) {
    Table& table = table_of();
    {
      MutexLock lock(table.mutex);
      auto found = table.states.find(env);
      if (found != table.states.end()) return found->second.get();
    }
    napi_status status = napi_add_env_cleanup_hook(env, drop, env);
    if (status != napi_ok) return status_error(env, status, "Registering an environment's cleanup hook");
    MutexLock lock(table.mutex);
    return (table.states[env] = std::make_unique<State>()).get();
  }

  // The calling environment's state, or null when it has none yet.
  static State* find(napi_env env) {
    Table& table = table_of();
    MutexLock lock(table.mutex);
    auto found = table.states.find(env);
    return found == table.states.end() ? nullptr : found->second.get();
  }

 private:
  // The lock guards the map, which environments on other threads change too.
  struct Table {
    Mutex mutex;
    std::map<napi_env, std::unique_ptr<State>> states GUARDED_BY(mutex);
  };

  static Table& table_of() {
    // Never destroyed: environments may be torn down while the process exits.
    static auto* const table = new Table;
    return *table;
  }

  static void drop(void* env) {
    Table& table = table_of();
    std::unique_ptr<State> gone;  // destroyed after the lock is let go
    MutexLock lock(table.mutex);
    auto found = table.states.find(static_cast<napi_env>(env));
    if (found == table.states.end()) return;
    gone = std::move(found->second);
    table.states.erase(found);
  }
};

}  // namespace tessorin::napi
