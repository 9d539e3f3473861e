#include "worker_pool.hpp"

#include <utility>

#include "threads.hpp"

namespace tessorin {

Result<Done, std::string> WorkerPool::submit(std::string thread_name, std::function<void()> job) {
  MutexLock lock(mutex_);
  const bool wants_thread = idle_ <= queue_.size() && threads_ < max_threads_;
  if (wants_thread) {
    // Counted before it starts, so concurrent submits do not overshoot the limit.
    ++threads_;
    lock.unlock();
    auto started = spawn_detached(thread_name, [this] { serve(); });
    lock.lock();
    if (!started) {
      --threads_;
      // With a thread alive the job still runs, only later; with none it would wait forever.
      if (threads_ == 0) return std::move(started).error();
    }
  }
  queue_.push_back(Job{std::move(thread_name), std::move(job)});
  work_ready_.notify_one();
  return Done{};
}

WorkerPool::~WorkerPool() {
  MutexLock lock(mutex_);
  closing_ = true;
  work_ready_.notify_all();
  thread_ended_.wait(mutex_, [this]() REQUIRES(mutex_) { return threads_ == 0; });
}

std::size_t WorkerPool::thread_count() {
  MutexLock lock(mutex_);
  return threads_;
}

void WorkerPool::serve() {
  MutexLock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool has_work =
        work_ready_.wait_for(mutex_, idle_exit_, [this]() REQUIRES(mutex_) { return !queue_.empty() || closing_; });
    --idle_;
    if (!has_work || queue_.empty()) {
      --threads_;
      thread_ended_.notify_all();
      return;
    }
    Job job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    set_current_thread_name(job.thread_name);
    job.run();
    job = Job{};  // whatever the job holds goes before the lock is taken again
    lock.lock();
  }
}

}  // namespace tessorin
