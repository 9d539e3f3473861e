/*
 * Exercises WorkerPool through submit, which takes a thread name and a job, and thread_count. The
 * first test pushes a burst of jobs. Under one mutex it records how many run at once and any
 * thread whose name differs from the name its job was submitted with. The second test lets idle
 * threads end, then checks that a new submit starts one again. The third parks one job on a
 * condition variable and checks that the other jobs still finish. Every wait is bounded, so a
 * stalled pool fails the test instead of hanging it.
 */
#include "worker_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace tessorin {
namespace {

using namespace std::chrono_literals;

// The buffer is zeroed first, so a failed call leaves an empty name. Linux thread names hold at
// most 15 characters, and the names used below fit within that.
std::string current_thread_name() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Every job of a burst runs, on no more threads than the limit, each under its own name.
TEST(WorkerPoolTest, ABurstRunsEveryJobOnAtMostTheLimitOfThreads) {
  // The 60 s idle timeout keeps threads alive for the whole burst, so the peak measured below
  // reflects concurrency alone.
  WorkerPool pool(3, 60s);
  constexpr int kJobs = 500;
  std::mutex mutex;
  std::condition_variable all_done;
  int done = 0;
  int running = 0;
  int most_running = 0;
  std::set<std::string> names;
  for (int i = 0; i < kJobs; ++i) {
    // Neighbouring jobs alternate between two names, so a thread reused without being renamed
    // would show up in names.
    const std::string name = i % 2 ? "tessorin-odd" : "tessorin-even";
    ASSERT_TRUE(pool.submit(name,
                            [&, name] {
                              {
                                std::lock_guard lock(mutex);
                                // running counts the jobs inside their bodies right now. It and
                                // its peak change only under the lock, so the peak is exact.
                                most_running = std::max(most_running, ++running);
                                if (current_thread_name() != name) names.insert(current_thread_name());
                              }
                              // Yielding between the two locked sections gives other jobs a chance
                              // to overlap, which makes the peak more likely to reach the limit.
                              std::this_thread::yield();
                              std::lock_guard lock(mutex);
                              --running;
                              ++done;
                              all_done.notify_all();
                            })
                    .ok());
  }
  std::unique_lock lock(mutex);
  // The predicate is read under the same mutex the jobs update, so a notification sent before the
  // wait begins is not lost.
  ASSERT_TRUE(all_done.wait_for(lock, 60s, [&] { return done == kJobs; }));
  EXPECT_LE(most_running, 3);
  EXPECT_LE(pool.thread_count(), 3u);
  // gtest evaluates the streamed message only when the expectation fails, so names.begin() is
  // dereferenced only when the set is non-empty.
  EXPECT_TRUE(names.empty()) << "a job ran under another name: " << *names.begin();
}

TEST(WorkerPoolTest, IdleThreadsEndAndNewWorkStartsThemAgain) {
  // A 20 ms idle timeout lets threads end quickly. The second round must start a thread after the
  // pool has shrunk to zero.
  WorkerPool pool(2, 20ms);
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> ran{false};
    ASSERT_TRUE(pool.submit("tessorin-test", [&] { ran = true; }).ok());
    // Polls every 5 ms for up to 2000 tries, about 10 s, until the job has run and every thread
    // has ended from idleness.
    for (int i = 0; i < 2000 && !(ran && pool.thread_count() == 0); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ran) << "round " << round;
    EXPECT_EQ(pool.thread_count(), 0u) << "round " << round;
  }
}

// A job that blocks holds one thread; the others keep serving the queue.
TEST(WorkerPoolTest, ABlockedJobDoesNotHoldUpTheRest) {
  WorkerPool pool(2, 60s);
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  int done = 0;
  // Submitted first, this job takes one of the two threads and waits for release under the shared
  // mutex.
  ASSERT_TRUE(pool.submit("tessorin-test",
                          [&] {
                            std::unique_lock lock(mutex);
                            changed.wait(lock, [&] { return release; });
                          })
                  .ok());
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(pool.submit("tessorin-test",
                            [&] {
                              std::lock_guard lock(mutex);
                              ++done;
                              changed.notify_all();
                            })
                    .ok());
  }
  std::unique_lock lock(mutex);
  // Only the second thread is free, so the ten jobs finishing shows it kept serving the queue.
  EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return done == 10; }));
  // The lock from above is still held while release is set. Without this step the parked job would
  // wait forever.
  release = true;
  changed.notify_all();
}

}  // namespace
}  // namespace tessorin
