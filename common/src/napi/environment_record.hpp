#pragma once

#include <node_api.h>

#include <memory>

#include "errors.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"

namespace tessorin::napi {

// What an addon keeps for one Node environment (the main thread, or a worker): one `State`,
// made when the environment loads the addon and held in the environment's instance data, so
// finding it is a read of the environment, with no lock and no table. When the environment is
// torn down its cleanup hook calls `State::close()` on that environment's thread, before the
// host frees the environment's references; the state's memory goes when the host also lets go
// of the instance data. `State` is default-constructible and has a close() member.
template <typename State>
class EnvironmentRecord {
 public:
  static Result<Done, HostError> attach(napi_env env) {
    auto state = std::make_shared<State>();
    auto* held = new std::shared_ptr<State>(state);
    napi_status status = napi_set_instance_data(env, held, forget, nullptr);
    if (status != napi_ok) {
      delete held;
      return status_error(env, status, "Keeping the environment's state");
    }
    // The hook's own hold: the instance data may be let go of before or after the hook runs.
    auto* for_hook = new std::shared_ptr<State>(std::move(state));
    status = napi_add_env_cleanup_hook(env, close, for_hook);
    if (status != napi_ok) {
      delete for_hook;
      return status_error(env, status, "Registering the environment's cleanup hook");
    }
    return Done{};
  }

  // The calling environment's state; null when the addon was not set up for it.
  static State* of(napi_env env) {
    void* data = nullptr;
    if (napi_get_instance_data(env, &data) != napi_ok || data == nullptr) return nullptr;
    return static_cast<std::shared_ptr<State>*>(data)->get();
  }

 private:
  static void forget(napi_env, void* data, void*) { delete static_cast<std::shared_ptr<State>*>(data); }

  static void close(void* data) {
    std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(data));
    (*state)->close();
  }
};

}  // namespace tessorin::napi
