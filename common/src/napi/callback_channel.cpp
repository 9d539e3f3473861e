/*
 * Creates the Node-API thread-safe function behind each callback channel and calls JavaScript
 * callbacks on the JavaScript thread. Each handle shares a Lifetime with the host's finaliser. The
 * finaliser sets `aborted` under the writer lock, and call() and the destructor check that flag
 * under the reader lock before touching the function, so nothing is sent to or released from a
 * function the host has finalised. call_function calls with `undefined` as the receiver and
 * handles a thrown exception as the caller asks.
 */
#include "callback_channel.hpp"

#include "js_errors.hpp"
#include "js_values.hpp"

namespace tessorin::napi {

Result<ThreadsafeFunction, HostError> ThreadsafeFunction::create(napi_env env, napi_value function,
                                                                 napi_threadsafe_function_call_js call_js,
                                                                 void (*on_finalize)(napi_env)) {
  napi_value resource_name = nullptr;
  napi_status status = napi_create_string_utf8(env, "tessorin-callback", NAPI_AUTO_LENGTH, &resource_name);
  if (status != napi_ok) return status_error(env, status, "Creating a callback channel");

  auto lifetime = std::make_shared<Lifetime>();
  lifetime->on_finalize = on_finalize;
  // The finaliser owns its own reference: the channel may be gone long before the host finalises.
  auto* finalize_ref = new std::shared_ptr<Lifetime>(lifetime);
  napi_threadsafe_function tsfn = nullptr;
  // A queue size of 0 makes the queue unbounded. The initial thread count of 1 is the one hold
  // that the destructor's release gives up.
  status = napi_create_threadsafe_function(env, function, nullptr, resource_name, 0, 1, finalize_ref, finalize, nullptr,
                                           call_js, &tsfn);
  if (status != napi_ok) {
    // The host never took the finaliser's reference, so it is freed here.
    delete finalize_ref;
    HostError error = status_error(env, status, "Creating a callback channel");
    napi_valuetype type = napi_undefined;
    if (napi_typeof(env, function, &type) == napi_ok && type != napi_function) {
      // Describe the value the same way as the other argument conversions do.
      error.reason = "Expected a function, got " + std::string(type_name(type));
      error.domain = ErrorCode::InvalidArgument;
    }
    return error;
  }
  return ThreadsafeFunction(tsfn, std::move(lifetime));
}

ThreadsafeFunction::~ThreadsafeFunction() {
  if (function_ == nullptr) return;  // moved from
  ReaderLock lock(lifetime_->mutex);
  // Once aborted, the function is gone and must not be released.
  if (!lifetime_->aborted) napi_release_threadsafe_function(function_, napi_tsfn_release);
}

bool ThreadsafeFunction::call(void* item) {
  ReaderLock lock(lifetime_->mutex);
  if (lifetime_->aborted) return false;
  // Nonblocking, so this never waits. Any status other than napi_ok, such as closing, counts as a
  // refusal.
  return napi_call_threadsafe_function(function_, item, napi_tsfn_nonblocking) == napi_ok;
}

void ThreadsafeFunction::finalize(napi_env env, void* finalize_data, void*) {
  auto* lifetime = static_cast<std::shared_ptr<Lifetime>*>(finalize_data);
  {
    // Taking the writer lock waits out any call() or release still running under the reader lock.
    WriterLock lock((*lifetime)->mutex);
    (*lifetime)->aborted = true;
  }
  // `aborted` is already set here, so any send from on_finalize or another thread is refused.
  if ((*lifetime)->on_finalize != nullptr) (*lifetime)->on_finalize(env);
  // Only the finaliser's reference goes; the Lifetime lasts as long as a handle still holds it.
  delete lifetime;
}

void call_function(napi_env env, napi_value function, std::span<const napi_value> arguments,
                   CallbackExceptions exceptions) {
  napi_value receiver = nullptr;
  napi_get_undefined(env, &receiver);
  napi_value ignored = nullptr;
  napi_status status = napi_call_function(env, receiver, function, arguments.size(), arguments.data(), &ignored);
  if (status == napi_ok) return;

  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (pending) {
    napi_value exception = nullptr;
    napi_get_and_clear_last_exception(env, &exception);
    // With Drop, the cleared exception is simply discarded.
    if (exceptions == CallbackExceptions::ReportToHost) napi_fatal_exception(env, exception);
    return;
  }
  // No exception is pending, so the call failed for some other reason, and that is fatal.
  raise_fatal(env, {static_cast<int>(status), "Call JavaScript callback failed in threadsafe function", nullptr});
}

}  // namespace tessorin::napi
