// Window exclusion: the excluded set, display filters, the live display list and its refresh.

#include <thread>

#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

using sim::FilterRecord;

FilterRecord display_filter(std::uint32_t display_id, std::vector<std::uint32_t> excluded) {
  return {FilterRecord::Kind::Display, display_id, std::move(excluded)};
}

class SckExclusionTest : public SckTest {
 protected:
  // The filter updates each stream received, by stream number.
  std::vector<std::vector<FilterRecord>> updates() {
    threads_.join_all();
    std::vector<std::vector<FilterRecord>> all;
    for (std::size_t i = 0; i < mac_->stream_count(); ++i) all.push_back(mac_->stream(i).filter_updates);
    return all;
  }
};

TEST_F(SckExclusionTest, WithNoDisplayStreamNoThreadStartsAndTheNextStreamHidesTheWindow) {
  backend().exclude_window(10);
  backend().exclude_window(99);  // not on screen
  std::unique_ptr<CaptureSession> window = start("sck-window-11");
  backend().include_window(11);  // only a window stream runs
  EXPECT_TRUE(threads_.names().empty());

  std::unique_ptr<CaptureSession> display = start("sck-display-1");
  ASSERT_TRUE(window && display);
  EXPECT_TRUE(mac_->stream(1).filter == display_filter(1, {10}));
}

// A window that is minimized, hidden or on another Space when a filter is made would show up in the
// recording as soon as it came back, were it left out of the filter.
TEST_F(SckExclusionTest, ExcludedWindowsOffScreenAreCutOutOfNewAndRefreshedFilters) {
  std::vector<SimWindow> windows = standard_windows();
  windows.push_back({30, {0, 0, 500, 400}, "Minimized", 0, false, false, SimApp{504, "Vault"}});
  windows.push_back({31, {0, 0, 500, 400}, "On another Space", 0, false, false, SimApp{504, "Vault"}});
  mac_->set_windows(windows);
  backend().exclude_window(30);
  std::unique_ptr<CaptureSession> display = start("sck-display-1");
  ASSERT_TRUE(display);
  EXPECT_TRUE(mac_->stream(0).filter == display_filter(1, {30}));

  backend().exclude_window(31);
  EXPECT_EQ(updates()[0], std::vector<FilterRecord>{display_filter(1, {30, 31})});
  // The start and the refresh both asked for the windows off screen too.
  EXPECT_EQ(mac_->content_requests(), (std::vector<std::pair<bool, bool>>{{true, false}, {true, false}}));
}

TEST_F(SckExclusionTest, AChangeReachesEveryDisplayStreamAndNoWindowStream) {
  std::unique_ptr<CaptureSession> first = start("sck-display-1");
  std::unique_ptr<CaptureSession> window = start("sck-window-10");
  std::unique_ptr<CaptureSession> second = start("sck-display-2");
  ASSERT_TRUE(first && window && second);

  backend().exclude_window(10);
  EXPECT_EQ(threads_.names(), std::vector<std::string>{"tessorin-capture-filter"});
  std::vector<std::vector<FilterRecord>> got = updates();
  EXPECT_EQ(got[0], std::vector<FilterRecord>{display_filter(1, {10})});
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(got[2], std::vector<FilterRecord>{display_filter(2, {10})});

  backend().include_window(10);
  got = updates();
  EXPECT_EQ(got[0].back(), display_filter(1, {}));
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(got[2].back(), display_filter(2, {}));
  // The window stream still shows the excluded window.
  EXPECT_TRUE(mac_->stream(1).filter == (FilterRecord{FilterRecord::Kind::Window, 10, {}}));
}

TEST_F(SckExclusionTest, EveryCallRefreshesEvenWhenTheSetStaysTheSame) {
  std::unique_ptr<CaptureSession> display = start("sck-display-1");
  ASSERT_TRUE(display);
  backend().exclude_window(11);
  backend().exclude_window(11);
  backend().include_window(77);  // never excluded
  EXPECT_EQ(threads_.names().size(), 3u);
  EXPECT_EQ(updates()[0], std::vector<FilterRecord>(3, display_filter(1, {11})));
  EXPECT_EQ(backend().context()->exclusion.snapshot(), std::set<std::uint32_t>{11});
}

TEST_F(SckExclusionTest, RegistrationIdsCountFromOneAndAStopRemovesOnlyItsOwn) {
  std::unique_ptr<CaptureSession> a = start("sck-display-1");
  std::unique_ptr<CaptureSession> window = start("sck-window-10");
  std::unique_ptr<CaptureSession> b = start("sck-display-2");
  std::unique_ptr<CaptureSession> c = start("sck-display-1");
  EXPECT_EQ(live_registrations(), (std::vector<std::uint32_t>{1, 2, 3}));
  b->stop();
  EXPECT_EQ(live_registrations(), (std::vector<std::uint32_t>{1, 3}));
  a->stop();
  c->stop();
  EXPECT_TRUE(live_registrations().empty());
  backend().exclude_window(10);
  EXPECT_TRUE(threads_.names().empty());
}

TEST_F(SckExclusionTest, RefreshesThatCannotRunLeaveTheFilters) {
  std::unique_ptr<CaptureSession> first = start("sck-display-1");
  std::unique_ptr<CaptureSession> second = start("sck-display-2");
  ASSERT_TRUE(first && second);

  threads_.refuse(true);
  backend().exclude_window(10);
  EXPECT_EQ(threads_.names().size(), 1u);
  threads_.refuse(false);

  mac_->answer_content_with(sim::ContentAnswer::Error, {-3805, "Interrupted"});
  backend().exclude_window(11);
  EXPECT_EQ(updates(), (std::vector<std::vector<FilterRecord>>{{}, {}}));

  // A display that went away is skipped; the others are updated with the whole set.
  mac_->answer_content_with(sim::ContentAnswer::Content);
  mac_->set_displays({standard_displays()[0]});
  backend().include_window(99);
  EXPECT_EQ(updates(), (std::vector<std::vector<FilterRecord>>{{display_filter(1, {10, 11})}, {}}));
}

TEST_F(SckExclusionTest, IdsBeyond32BitsNameNoWindow) {
  constexpr std::uint64_t kHigh = std::uint64_t{1} << 32;
  std::unique_ptr<CaptureSession> display = start("sck-display-1");
  backend().exclude_window(10);
  backend().include_window(kHigh + 10);
  backend().exclude_window(kHigh + 11);
  EXPECT_EQ(backend().context()->exclusion.snapshot(), std::set<std::uint32_t>{10});
  EXPECT_EQ(updates()[0], std::vector<FilterRecord>(3, display_filter(1, {10})));
}

// Exclusions from several threads while display streams start and stop: each ends where its own
// last call left it, and the last refresh applies the final set.
TEST_F(SckExclusionTest, ConcurrentChangesSettleOnTheFinalSet) {
  std::vector<SimWindow> windows = standard_windows();
  windows.push_back({12, {0, 0, 300, 300}, "Chat", 0, true, false, SimApp{503, "Messages"}});
  mac_->set_windows(windows);
  std::unique_ptr<CaptureSession> display = start("sck-display-1");
  ASSERT_TRUE(display);
  (void)backend();  // made before the workers share it
  std::vector<std::thread> workers;
  for (std::uint32_t worker = 0; worker < 3; ++worker) {
    workers.emplace_back([&, worker] {
      for (int round = 0; round < 20; ++round) {
        backend().exclude_window(10 + worker);
        backend().include_window(10 + worker);
      }
      backend().exclude_window(10 + worker);
    });
  }
  workers.emplace_back([&] {
    for (int round = 0; round < 5; ++round) start("sck-display-2").reset();
  });
  for (std::thread& worker : workers) worker.join();
  threads_.join_all();
  EXPECT_EQ(backend().context()->exclusion.snapshot(), (std::set<std::uint32_t>{10, 11, 12}));
  EXPECT_EQ(live_registrations(), std::vector<std::uint32_t>{1});
  const std::vector<FilterRecord> applied = mac_->stream(0).filter_updates;
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(applied.back(), display_filter(1, {10, 11, 12}));
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
