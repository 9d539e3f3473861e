/*
 * Runs a session body on its own thread, sharing a StopSignal and a Finish with it through shared
 * pointers, so a detached thread keeps both alive after its SessionThread is gone. stop() requests
 * the stop and joins. stop_within waits on Finish until two deadlines, calling `interrupt` between
 * them, then joins the thread or detaches it.
 */
#include "session_thread.hpp"

#include <utility>

#include "threads.hpp"

namespace tessorin {

void StopSignal::request() {
  // The flag is set under the mutex, so a sleeper that has just checked the predicate cannot miss
  // the notify.
  MutexLock lock(mutex_);
  requested_.store(true);
  changed_.notify_all();
}

bool StopSignal::sleep_for(std::chrono::steady_clock::duration duration) {
  MutexLock lock(mutex_);
  // The wait returns true once a stop is requested; negating it gives false when the stop came
  // first.
  return !changed_.wait_for(mutex_, duration, [this] { return requested_.load(); });
}

Result<SessionThread, std::string> SessionThread::start(std::string name, Body body) {
  auto signal = std::make_shared<StopSignal>();
  auto finish = std::make_shared<Finish>();
  auto thread = start_named_thread(std::move(name), [signal, finish, body = std::move(body)]() mutable {
    body(*signal);
    // What the body holds goes before the finish is told, so a stop that returns finds it gone.
    body = nullptr;
    MutexLock lock(finish->mutex);
    finish->done = true;
    finish->changed.notify_all();
  });
  if (!thread) return std::move(thread).error();
  return SessionThread(std::move(thread).value(), std::move(signal), std::move(finish));
}

bool SessionThread::Finish::wait_until(Clock::time_point deadline) {
  MutexLock lock(mutex);
  return changed.wait_until(mutex, deadline, [this]() REQUIRES(mutex) { return done; });
}

bool SessionThread::stop_within(Clock::duration grace, const std::function<void()>& interrupt, Clock::duration limit) {
  // A moved-from thread, or one already joined or detached, counts as stopped in time.
  if (!signal_ || !thread_.joinable()) return true;
  const Clock::time_point start = Clock::now();
  signal_->request();
  // Both deadlines count from `start`: with a grace of 1 s and a limit of 3 s, `interrupt` runs at
  // 1 s and the wait ends by 3 s.
  bool done = finish_->wait_until(start + grace);
  if (!done) {
    interrupt();
    done = finish_->wait_until(start + limit);
  }
  if (done) {
    thread_.join();
  } else {
    thread_.detach();
  }
  return done;
}

void SessionThread::stop() {
  if (!signal_) return;  // moved from
  signal_->request();
  // After a join or a detach the thread is no longer joinable, so later calls only repeat the
  // request.
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessorin
