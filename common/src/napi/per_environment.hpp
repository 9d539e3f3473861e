#pragma once

#include <node_api.h>

#include <map>
#include <memory>
#include <utility>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "napi/strong_reference.hpp"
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

// The body of an export that takes a function, such as one the package's JavaScript hands the
// addon at load, and keeps it as the calling environment's `State::function` (a StrongReference),
// replacing one kept before. Returns undefined; anything but a function is an invalid argument.
template <typename State>
Result<napi_value, HostError> keep_function_argument(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, arguments(env, info, 1));
  TESSORIN_TRY(function, StrongReference::to_function(env, args[0]));
  TESSORIN_TRY(state, PerEnvironment<State>::of(env));
  state->function = std::move(function);
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  return undefined;
}

}  // namespace tessorin::napi
