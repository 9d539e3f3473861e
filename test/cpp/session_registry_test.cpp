/*
 * Tests SessionRegistry with sessions that write "stop N" and "release N" into a shared Journal,
 * so that each test can check which sessions were stopped and released, and in what order. The
 * registries in a test share one SessionIds counter, so ids run on across them. Each registry
 * stops only its own sessions. Close stops and then releases each session in turn. A session added
 * after close is stopped at once.
 */
#include "session_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessorin {
namespace {

// Records what happens to each session, in order: "stop 3", "release 3".
struct Journal {
  std::vector<std::string> lines;
};

class RecordedSession {
 public:
  RecordedSession(Journal& journal, int name) : journal_(journal), name_(name) {}
  // Release is logged from the destructor, so "release N" shows the moment the registry destroyed
  // the session.
  ~RecordedSession() { journal_.lines.push_back("release " + std::to_string(name_)); }
  void stop() { journal_.lines.push_back("stop " + std::to_string(name_)); }

 private:
  Journal& journal_;
  int name_;
};

using Registry = SessionRegistry<RecordedSession>;

TEST(SessionRegistry, IdsAreSharedByEveryRegistryOfTheCounter) {
  Journal journal;
  SessionIds ids;
  Registry main(ids);
  Registry worker(ids);
  EXPECT_EQ(main.add(std::make_unique<RecordedSession>(journal, 1)), 1u);
  EXPECT_EQ(worker.add(std::make_unique<RecordedSession>(journal, 2)), 2u);
  EXPECT_EQ(main.add(std::make_unique<RecordedSession>(journal, 3)), 3u);
  // A registry stops only its own sessions.
  EXPECT_FALSE(main.stop(2));
  EXPECT_TRUE(worker.stop(2));
  EXPECT_FALSE(worker.stop(2));
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"stop 2", "release 2"}));
  main.close();
}

TEST(SessionRegistry, CloseStopsThenReleasesEverySessionAndLeavesOtherRegistriesAlone) {
  Journal journal;
  SessionIds ids;
  Registry main(ids);
  Registry worker(ids);
  main.add(std::make_unique<RecordedSession>(journal, 1));
  worker.add(std::make_unique<RecordedSession>(journal, 2));
  worker.add(std::make_unique<RecordedSession>(journal, 3));

  worker.close();
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"stop 2", "release 2", "stop 3", "release 3"}));
  EXPECT_EQ(worker.size(), 0u);
  EXPECT_EQ(main.size(), 1u);
  EXPECT_FALSE(worker.stop(2));
  main.close();
}

TEST(SessionRegistry, ASessionAddedAfterCloseIsStoppedAtOnceAndStillUsesAnId) {
  Journal journal;
  SessionIds ids;
  Registry worker(ids);
  worker.close();
  // The closed registry still takes id 1 from the counter but stops and releases the session
  // before returning.
  EXPECT_EQ(worker.add(std::make_unique<RecordedSession>(journal, 7)), 1u);
  EXPECT_EQ(journal.lines, (std::vector<std::string>{"stop 7", "release 7"}));
  EXPECT_EQ(worker.size(), 0u);
  EXPECT_FALSE(worker.stop(1));
}

}  // namespace
}  // namespace tessorin
