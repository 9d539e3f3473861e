#pragma once

#include <node_api.h>

#include <memory>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"
#include "session_registry.hpp"

namespace tessorin::napi {

// The sessions an addon keeps for one Node environment (the main thread, or a worker). Sessions
// belong to the environment that started them: when it is torn down (a worker ends or is
// terminated, the process exits), its cleanup hook stops and releases every session it still
// has, on that environment's thread and without calling into JavaScript, so no capture or input
// thread goes on producing for callbacks that are gone. Ids stay unique across environments.
template <typename Session>
class EnvironmentSessions {
 public:
  using Registry = SessionRegistry<Session>;

  // Gives the environment its registry; called when the environment loads the addon.
  static Result<Done, HostError> attach(napi_env env) {
    auto registry = std::make_shared<Registry>(ids());
    auto* held = new std::shared_ptr<Registry>(registry);
    napi_status status = napi_set_instance_data(env, held, forget, nullptr);
    if (status != napi_ok) {
      delete held;
      return status_error(env, status, "Keeping the environment's sessions");
    }
    // The hook's own reference: the instance data may be finalised before or after it runs.
    auto* for_hook = new std::shared_ptr<Registry>(std::move(registry));
    status = napi_add_env_cleanup_hook(env, close, for_hook);
    if (status != napi_ok) {
      delete for_hook;
      return status_error(env, status, "Registering the sessions' cleanup hook");
    }
    return Done{};
  }

  // The calling environment's registry. Shared, so a worker thread that registers or stops a
  // session may hold it past the environment's end (a closed registry stops what it is given).
  static Result<std::shared_ptr<Registry>, HostError> of(napi_env env) {
    void* data = nullptr;
    napi_status status = napi_get_instance_data(env, &data);
    if (status != napi_ok) return status_error(env, status, "Finding the environment's sessions");
    if (data == nullptr) {
      return HostError{kStatusGenericFailure, "[FAILED] the addon was not set up for this environment", nullptr};
    }
    return *static_cast<std::shared_ptr<Registry>*>(data);
  }

 private:
  // One counter per addon (each addon is its own library with its own instance of this).
  static SessionIds& ids() {
    // Never destroyed: environments may still register sessions while the process exits.
    static auto* const counter = new SessionIds;
    return *counter;
  }

  static void forget(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<Registry>*>(data); }

  static void close(void* data) {
    std::unique_ptr<std::shared_ptr<Registry>> registry(static_cast<std::shared_ptr<Registry>*>(data));
    (*registry)->close();
  }
};

}  // namespace tessorin::napi
