#include "napi/pending_promise.hpp"

#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"
#include "thread_annotations.hpp"
#include "worker_pool.hpp"

namespace tessorin::napi {
namespace {

// Shared by the worker, the settle channel and the environment cleanup hook.
struct PendingPromise {
  napi_deferred deferred = nullptr;  // JavaScript thread only

  Mutex mutex;
  napi_threadsafe_function settler GUARDED_BY(mutex) = nullptr;  // empty once used or torn down
  bool hook_registered = false;                                  // JavaScript thread only

  napi_threadsafe_function take_settler() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    napi_threadsafe_function taken = settler;
    settler = nullptr;
    return taken;
  }
};

using PendingRef = std::shared_ptr<PendingPromise>;

void cleanup_hook(void* arg) {
  auto* pending = static_cast<PendingPromise*>(arg);
  pending->hook_registered = false;
  if (napi_threadsafe_function settler = pending->take_settler()) {
    napi_release_threadsafe_function(settler, napi_tsfn_abort);
  }
}

void finalize_settler(napi_env env, void* finalize_data, void*) {
  auto* ref = static_cast<PendingRef*>(finalize_data);
  if ((*ref)->hook_registered) {
    napi_remove_env_cleanup_hook(env, cleanup_hook, ref->get());
    (*ref)->hook_registered = false;
  }
  delete ref;
}

void settle(napi_env env, napi_value, void* context, void* data) {
  std::unique_ptr<Settlement> settlement(static_cast<Settlement*>(data));
  if (env == nullptr) return;
  PendingPromise& pending = **static_cast<PendingRef*>(context);

  napi_status released = napi_ok;
  if (napi_threadsafe_function settler = pending.take_settler()) {
    released = napi_release_threadsafe_function(settler, napi_tsfn_release);
  }
  if (released != napi_ok) {
    napi::reject_with(env, pending.deferred, status_error(env, released, "Releasing the settle channel"));
    return;
  }
  auto value = settlement->build(env);
  if (value) {
    napi_resolve_deferred(env, pending.deferred, value.value());
  } else {
    napi::reject_with(env, pending.deferred, value.error());
  }
}

// Threads per lane: enough for a few slow backend calls at once, few enough that thousands of
// pending promises cost a handful of threads. Idle threads end after a few seconds.
constexpr std::size_t kWorkThreads = 4;
constexpr std::size_t kStopThreads = 2;
constexpr std::chrono::milliseconds kIdleExit{5000};

// Never destroyed: detached pool threads may still be waiting when the process exits.
WorkerPool& pool(WorkerLane lane) {
  static auto* const work = new WorkerPool(kWorkThreads, kIdleExit);
  static auto* const stop = new WorkerPool(kStopThreads, kIdleExit);
  return lane == WorkerLane::Stop ? *stop : *work;
}

void deliver_outcome(PendingPromise& pending, std::unique_ptr<Settlement> settlement) {
  MutexLock lock(pending.mutex);
  if (pending.settler == nullptr) return;  // environment gone: the outcome is dropped
  if (napi_call_threadsafe_function(pending.settler, settlement.get(), napi_tsfn_blocking) == napi_ok) {
    settlement.release();
  }
}

}  // namespace

Result<napi_value, HostError> run_on_worker(napi_env env, WorkerLane lane, const char* thread_name,
                                            std::string_view no_thread, WorkerJob job) {
  auto pending = std::make_shared<PendingPromise>();
  napi_value promise = nullptr;
  napi_status status = napi_create_promise(env, &pending->deferred, &promise);
  if (status != napi_ok) return status_error(env, status, "Creating a promise");

  napi_value resource_name = nullptr;
  status = napi_create_string_utf8(env, "tessorin-promise", NAPI_AUTO_LENGTH, &resource_name);
  if (status != napi_ok) return status_error(env, status, "Creating a promise");
  auto* settler_ref = new PendingRef(pending);
  napi_threadsafe_function settler = nullptr;
  status = napi_create_threadsafe_function(env, nullptr, nullptr, resource_name, 0, 1, settler_ref, finalize_settler,
                                           settler_ref, settle, &settler);
  if (status != napi_ok) {
    delete settler_ref;
    return status_error(env, status, "Creating the settle channel");
  }
  {
    MutexLock lock(pending->mutex);
    pending->settler = settler;
  }

  status = napi_add_env_cleanup_hook(env, cleanup_hook, pending.get());
  if (status != napi_ok) {
    HostError error = status_error(env, status, "Registering a cleanup hook");
    napi_release_threadsafe_function(pending->take_settler(), napi_tsfn_release);
    return error;
  }
  pending->hook_registered = true;

  auto run = std::make_shared<WorkerJob>(std::move(job));
  auto started = pool(lane).submit(thread_name, [pending, run] { deliver_outcome(*pending, (*run)()); });
  if (!started && lane == WorkerLane::Stop) {
    // A stop must happen and its promise settle even with no thread to be had: do it here.
    deliver_outcome(*pending, (*run)());
    return promise;
  }
  if (!started) {
    napi_remove_env_cleanup_hook(env, cleanup_hook, pending.get());
    pending->hook_registered = false;
    napi_release_threadsafe_function(pending->take_settler(), napi_tsfn_release);
    return HostError{kStatusGenericFailure, "[FAILED] " + std::string(no_thread) + ": " + started.error(), nullptr};
  }
  return promise;
}

}  // namespace tessorin::napi
