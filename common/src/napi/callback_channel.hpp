#pragma once

#include <node_api.h>

#include <memory>

#include "errors.hpp"
#include "napi/js_errors.hpp"
#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin::napi {

// One Node-API thread-safe function wrapping one JavaScript callback, shared by everything that
// sends through it. The queue is unbounded and sends never block. When the last holder lets go,
// the function is released (never aborted), so the host still delivers what is queued and then
// finalises it; from finalisation on, sends are discarded.
//
// Threads: created on the JavaScript thread; send() from any thread; the call-into-JavaScript
// routine runs on the JavaScript thread, or with a null env while the host tears the function
// down, and must free its item in both cases.
class CallbackChannel {
 public:
  static Result<std::shared_ptr<CallbackChannel>, HostError> create(napi_env env, napi_value function,
                                                                    napi_threadsafe_function_call_js call_js);
  ~CallbackChannel();
  CallbackChannel(const CallbackChannel&) = delete;
  CallbackChannel& operator=(const CallbackChannel&) = delete;

  // Queues the item; on refusal (finalised or closing) the item is destroyed and false returned.
  template <typename Item>
  bool send(std::unique_ptr<Item> item) {
    if (!send_raw(item.get())) return false;
    item.release();
    return true;
  }

 private:
  struct Lifetime {
    SharedMutex mutex;
    bool aborted GUARDED_BY(mutex) = false;  // set by the host's finaliser
  };

  CallbackChannel(napi_threadsafe_function function, std::shared_ptr<Lifetime> lifetime)
      : function_(function), lifetime_(std::move(lifetime)) {}
  bool send_raw(void* item);
  static void finalize(napi_env env, void* finalize_data, void* finalize_hint);

  napi_threadsafe_function function_;
  std::shared_ptr<Lifetime> lifetime_;
};

enum class CallbackExceptions {
  Drop,          // cleared and dropped (frame callbacks)
  ReportToHost,  // handed to the host's uncaught-exception handling
};

// Calls `callback` with `undefined` as this and one argument, on the JavaScript thread.
void call_callback(napi_env env, napi_value callback, napi_value argument, CallbackExceptions exceptions);

// The body of a channel's call-into-JavaScript routine: takes ownership of the queued item,
// builds its record with build(env, item) and calls the callback with it. With a null env (the
// host is tearing the function down) the item is only freed; a record that cannot be built goes
// to the host's uncaught-exception handling instead of the callback.
template <typename Item, typename Build>
void deliver_queued(napi_env env, napi_value callback, void* data, Build build, CallbackExceptions exceptions) {
  std::unique_ptr<Item> item(static_cast<Item*>(data));
  if (env == nullptr || callback == nullptr) return;
  auto record = build(env, *item);
  if (!record) {
    raise_fatal(env, record.error());
    return;
  }
  call_callback(env, callback, record.value(), exceptions);
}

}  // namespace tessorin::napi
