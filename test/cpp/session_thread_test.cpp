// The session thread's bounded stop: a body blocked where the stop signal cannot reach is woken
// by the interrupt, and one that never returns is let go at the limit instead of being joined.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "session_thread.hpp"
#include "thread_annotations.hpp"

namespace tessorin {
namespace {

using namespace std::chrono_literals;

// A wait the stop signal does not end, as a read on a socket is.
struct Gate {
  Mutex mutex;
  CondVar opened;
  bool open GUARDED_BY(mutex) = false;
  void wait() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    opened.wait(mutex, [this]() REQUIRES(mutex) { return open; });
  }
  void release() EXCLUDES(mutex) {
    MutexLock lock(mutex);
    open = true;
    opened.notify_all();
  }
};

TEST(SessionThreadStopWithin, InterruptWakesABlockedBodyAndTheThreadIsJoined) {
  auto gate = std::make_shared<Gate>();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto thread = SessionThread::start("tessorin-test", [gate, finished](StopSignal&) {
    gate->wait();
    finished->store(true);
  });
  ASSERT_TRUE(thread.ok());
  int interrupts = 0;
  EXPECT_TRUE(thread.value().stop_within(
      20ms, [&] { interrupts++, gate->release(); }, 5s));
  EXPECT_EQ(interrupts, 1);
  EXPECT_TRUE(finished->load());
}

TEST(SessionThreadStopWithin, ABodyThatReturnsInTheGraceIsNotInterrupted) {
  auto thread = SessionThread::start("tessorin-test", [](StopSignal& stop) {
    while (stop.sleep_for(1s)) {
    }
  });
  ASSERT_TRUE(thread.ok());
  int interrupts = 0;
  EXPECT_TRUE(thread.value().stop_within(
      5s, [&] { interrupts++; }, 10s));
  EXPECT_EQ(interrupts, 0);
}

TEST(SessionThreadStopWithin, ABodyThatNeverReturnsIsLetGoAtTheLimit) {
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  auto thread = SessionThread::start("tessorin-test", [gate, held = std::move(held)](StopSignal&) { gate->wait(); });
  ASSERT_TRUE(thread.ok());
  EXPECT_FALSE(thread.value().stop_within(
      10ms, [] {}, 50ms));
  // The body still runs with what it holds; released later, it finishes on its own.
  EXPECT_FALSE(watch.expired());
  gate->release();
  for (int i = 0; i < 500 && !watch.expired(); i++) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(watch.expired());
  thread.value().stop();  // nothing left to join
}

}  // namespace
}  // namespace tessorin
