#pragma once

#include <node_api.h>

#include <memory>

#include "errors.hpp"
#include "napi/environment_record.hpp"
#include "napi/js_values.hpp"
#include "result.hpp"
#include "session_registry.hpp"

namespace tessorin::napi {

// What an addon keeps for one Node environment: the sessions it started and the addon's
// `Extras`, such as references to functions the package's JavaScript gave it. Sessions belong to
// the environment that started them: when it is torn down (a worker ends or is terminated, the
// process exits), every session it still has is stopped and released, on that environment's
// thread and without calling into JavaScript, so no capture or input thread goes on producing
// for callbacks that are gone; then the extras are dropped there, deleting their references.
// Ids stay unique across environments.
template <typename Session, typename Extras>
class AddonEnvironment {
 public:
  using SessionType = Session;
  using Registry = SessionRegistry<Session>;
  using Record = EnvironmentRecord<AddonEnvironment>;

  // Shared, so a worker thread that registers or stops a session may hold it past the
  // environment's end (a closed registry stops what it is given).
  std::shared_ptr<Registry> sessions = std::make_shared<Registry>(ids());
  Extras extras;

  void close() {
    sessions->close();
    extras = Extras{};
  }

  static Result<std::shared_ptr<Registry>, HostError> sessions_of(napi_env env) {
    AddonEnvironment* environment = Record::of(env);
    if (environment == nullptr) return not_set_up_error();
    return environment->sessions;
  }

  // Null when the addon was not set up for the environment. JavaScript thread.
  static Extras* extras_of(napi_env env) {
    AddonEnvironment* environment = Record::of(env);
    return environment == nullptr ? nullptr : &environment->extras;
  }

 private:
  // One counter per addon (each addon is its own library with its own instance of this).
  static SessionIds& ids() {
    // Never destroyed: environments may still register sessions while the process exits.
    static auto* const counter = new SessionIds;
    return *counter;
  }
};

}  // namespace tessorin::napi
