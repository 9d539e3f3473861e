#pragma once

#include <node_api.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::napi {

// A worker's outcome, turned into a JavaScript value on the JavaScript thread.
class Settlement {
 public:
  virtual ~Settlement() = default;
  virtual Result<napi_value, HostError> build(napi_env env) = 0;
};

template <typename Value, typename ToJs>
std::unique_ptr<Settlement> make_settlement(Result<Value, CodedError> outcome, ToJs to_js) {
  class Outcome final : public Settlement {
   public:
    Outcome(Result<Value, CodedError> outcome, ToJs to_js) : outcome_(std::move(outcome)), to_js_(std::move(to_js)) {}
    Result<napi_value, HostError> build(napi_env env) override {
      if (!outcome_) return HostError::from(outcome_.error());
      return to_js_(env, std::move(outcome_).value());
    }

   private:
    Result<Value, CodedError> outcome_;
    ToJs to_js_;
  };
  return std::make_unique<Outcome>(std::move(outcome), std::move(to_js));
}

using WorkerJob = std::function<std::unique_ptr<Settlement>()>;

// Where a promise's job runs. Stops have threads of their own, so a stop never waits behind slow
// starts, listings or thumbnails.
enum class WorkerLane { Work, Stop };

// Creates a promise, runs `job` on a pooled worker thread named `thread_name` for the job, and
// settles the promise with its outcome on the JavaScript thread. If the host's environment is
// torn down first, the promise is abandoned and the outcome dropped when it arrives.
// Fails (nothing handed out) when the promise machinery cannot be created, or when no worker
// thread exists and none can be started; in that case a Stop job runs here, on the JavaScript
// thread, and its promise is still handed out and settled. `no_thread` begins the message of the
// error for a worker that cannot be started ("could not start a capture thread").
Result<napi_value, HostError> run_on_worker(napi_env env, WorkerLane lane, const char* thread_name,
                                            std::string_view no_thread, WorkerJob job);

}  // namespace tessorin::napi
