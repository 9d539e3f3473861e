#pragma once

#include <node_api.h>

#include <memory>
#include <span>
#include <utility>

#include "errors.hpp"
#include "napi/js_errors.hpp"
#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin::napi {

enum class CallbackExceptions {
  Drop,          // cleared and dropped (frame callbacks)
  ReportToHost,  // handed to the host's uncaught-exception handling
};

// Calls `function` with `undefined` as this and the given arguments, on the JavaScript thread;
// an exception it throws is handled as `exceptions` says.
void call_function(napi_env env, napi_value function, std::span<const napi_value> arguments,
                   CallbackExceptions exceptions);

// The same with one argument.
inline void call_callback(napi_env env, napi_value callback, napi_value argument, CallbackExceptions exceptions) {
  call_function(env, callback, std::span<const napi_value>(&argument, 1), exceptions);
}

// One Node-API thread-safe function wrapping one JavaScript callback, untyped: CallbackChannel
// below gives it its item type. The queue is unbounded and sends never block. Destroying the
// handle releases the function (never aborts it), so the host still delivers what is queued and
// then finalises it; from finalisation on, sends are refused.
class ThreadsafeFunction {
 public:
  // `on_finalize`, if given, runs on the JavaScript thread once the host has delivered
  // everything queued and finalises the function.
  static Result<ThreadsafeFunction, HostError> create(napi_env env, napi_value function,
                                                      napi_threadsafe_function_call_js call_js,
                                                      void (*on_finalize)(napi_env) = nullptr);
  ThreadsafeFunction(ThreadsafeFunction&& other) noexcept
      : function_(std::exchange(other.function_, nullptr)), lifetime_(std::move(other.lifetime_)) {}
  ThreadsafeFunction& operator=(ThreadsafeFunction&&) = delete;
  ThreadsafeFunction(const ThreadsafeFunction&) = delete;
  ~ThreadsafeFunction();

  // Queues the item; false when the host refused it (finalised or closing).
  bool call(void* item);

 private:
  struct Lifetime {
    SharedMutex mutex;
    bool aborted GUARDED_BY(mutex) = false;   // set by the host's finaliser
    void (*on_finalize)(napi_env) = nullptr;  // set before the function exists
  };

  ThreadsafeFunction(napi_threadsafe_function function, std::shared_ptr<Lifetime> lifetime)
      : function_(function), lifetime_(std::move(lifetime)) {}
  static void finalize(napi_env env, void* finalize_data, void* finalize_hint);

  napi_threadsafe_function function_;
  std::shared_ptr<Lifetime> lifetime_;
};

// Calls `callback` with the item's record, built by Delivery::record (see CallbackChannel); a
// record that cannot be built goes to the host's uncaught-exception handling instead.
template <typename Delivery>
void call_with_record(napi_env env, napi_value callback, typename Delivery::Item& item) {
  Result<napi_value, HostError> record = Delivery::record(env, item);
  if (!record) {
    raise_fatal(env, record.error());
    return;
  }
  call_callback(env, callback, record.value(), Delivery::kExceptions);
}

// A channel to one JavaScript callback whose queued items all have one type, bound at compile
// time to the routine that delivers them on the JavaScript thread, in the manner of
// node-addon-api's TypedThreadSafeFunction<Context, Data, CallJs>. `Delivery` names the item type
// and says how it reaches the callback:
//
//   struct Delivery {
//     using Item = ...;
//     static Result<napi_value, HostError> record(napi_env env, Item& item);  // the argument
//     static constexpr CallbackExceptions kExceptions = ...;                 // if the callback throws
//     static void closed(napi_env env);  // optional: after the last item, when the host finalises
//     static void call(napi_env env, napi_value callback, Item& item);  // optional: see below
//   };
//
// A Delivery with call() hands each item to the callback itself, in place of record() and one
// call of the callback with it; it handles its own failures and the callback's exceptions.
//
// The item is destroyed after the callback has returned, or when it cannot be delivered (its
// record cannot be built, the channel is refused or torn down); a destructor is thus the place
// for an item's done action. A record that cannot be built goes to the host's uncaught-exception
// handling instead of the callback.
//
// Threads: created and delivered on the JavaScript thread; send() from any thread.
template <typename Delivery>
class CallbackChannel {
 public:
  using Item = typename Delivery::Item;

  static Result<CallbackChannel, HostError> create(napi_env env, napi_value function) {
    void (*closed)(napi_env) = nullptr;
    if constexpr (requires(napi_env e) { Delivery::closed(e); }) closed = Delivery::closed;
    TESSORIN_TRY(function_handle, ThreadsafeFunction::create(env, function, call_js, closed));
    return CallbackChannel(std::move(function_handle));
  }

  // Queues the item; on refusal it is destroyed and false returned.
  bool send(Item item) {
    auto queued = std::make_unique<Item>(std::move(item));
    if (!function_.call(queued.get())) return false;
    queued.release();  // the routine owns it now
    return true;
  }

 private:
  explicit CallbackChannel(ThreadsafeFunction function) : function_(std::move(function)) {}

  // With a null env the host is tearing the function down: the item is only destroyed.
  static void call_js(napi_env env, napi_value callback, void*, void* data) {
    std::unique_ptr<Item> item(static_cast<Item*>(data));
    if (env == nullptr || callback == nullptr) return;
    if constexpr (requires { Delivery::call(env, callback, *item); }) {
      Delivery::call(env, callback, *item);
      return;
    }
    call_with_record<Delivery>(env, callback, *item);
  }

  ThreadsafeFunction function_;
};

}  // namespace tessorin::napi
