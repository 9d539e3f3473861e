// A few threads that run queued jobs, so that a burst of promise-returning calls cannot use up
// the process's threads. Threads are started on demand up to a limit and end after a while idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "result.hpp"
#include "thread_annotations.hpp"

namespace tessorin {

class WorkerPool {
 public:
  WorkerPool(std::size_t max_threads, std::chrono::milliseconds idle_exit)
      : max_threads_(max_threads), idle_exit_(idle_exit) {}
  // Lets the queued jobs run, then waits for every thread to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job`; the thread that runs it takes `thread_name` for the job's length. Fails, with
  // the system's description and nothing queued, only when the pool has no thread and none can
  // be started; once accepted, a job always runs.
  Result<Done, std::string> submit(std::string thread_name, std::function<void()> job) EXCLUDES(mutex_);

  // Threads alive now (running or idle).
  std::size_t thread_count() EXCLUDES(mutex_);

 private:
  struct Job {
    std::string thread_name;
    std::function<void()> run;
  };

  void serve() EXCLUDES(mutex_);

  const std::size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  Mutex mutex_;
  CondVar work_ready_;
  CondVar thread_ended_;
  bool closing_ GUARDED_BY(mutex_) = false;
  std::deque<Job> queue_ GUARDED_BY(mutex_);
  std::size_t threads_ GUARDED_BY(mutex_) = 0;
  std::size_t idle_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tessorin
