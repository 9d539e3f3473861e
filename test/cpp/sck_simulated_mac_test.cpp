// The simulated Mac itself: it must catch the misuse the backend tests rely on it to catch, and
// behave as the framework does where the backend depends on it.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backends/macos/simulated/simulated_mac.hpp"

namespace tessorin::capture::sck::sim {
namespace {

// Substring match, since each reported message carries more than the phrase the tests look for.
bool contains(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& message : messages) {
    if (message.find(part) != std::string::npos) return true;
  }
  return false;
}

// Sets the shared flag when it is destroyed, so a test can see when the simulated Mac frees the
// handler it was given.
class CountingHandler final : public StreamOutputHandler {
 public:
  explicit CountingHandler(std::shared_ptr<std::atomic<bool>> destroyed) : destroyed_(std::move(destroyed)) {}
  ~CountingHandler() override { destroyed_->store(true); }
  void did_output_sample_buffer(const SampleBuffer&, OutputType) override {}
  void did_stop_with_error(const NsError&) override {}

 private:
  std::shared_ptr<std::atomic<bool>> destroyed_;
};

TEST(SckSimulatedMacTest, AReleaseTooManyAndACallAfterTheLastReleaseAreReported) {
  SimulatedMac mac;
  Owned<StreamConfiguration> configuration = mac.make_stream_configuration();
  // The raw pointer outlives the Owned handle so the test can release once too often and then call
  // a setter; the simulated Mac reports both instead of crashing.
  StreamConfiguration* raw = configuration.get();
  configuration.reset();
  EXPECT_TRUE(mac.violations().empty());
  raw->release();
  raw->set_width(2);
  EXPECT_TRUE(contains(mac.violations(), "stream configuration released more often than retained"));
  EXPECT_TRUE(contains(mac.violations(), "setWidth: on stream configuration after its last release"));
}

TEST(SckSimulatedMacTest, AFilterMadeBeforeCoreGraphicsWasTouchedIsReported) {
  SimulatedMac mac;
  mac.set_displays({{1, {0, 0, 100, 100}, false, std::nullopt}});
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  Owned<ContentFilter> filter;
  // No main_display_id call comes before the filter is made here, which is what gets reported; the
  // later tests call it first and report nothing.
  mac.get_shareable_content(true, true, [&](Owned<ShareableContent> content, std::optional<NsError>) {
    std::lock_guard lock(mutex);
    filter = mac.make_display_filter(*content->displays()[0], {});
    done = true;
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  // The completion runs on another thread, so the test waits for it before reading the violations.
  answered.wait(lock, [&] { return done; });
  EXPECT_TRUE(contains(mac.violations(), "content filter made before CoreGraphics was touched"));
}

TEST(SckSimulatedMacTest, CallsOnAReleasedStreamAreReported) {
  SimulatedMac mac;
  mac.set_displays({{1, {0, 0, 100, 100}, false, std::nullopt}});
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  Owned<StreamOutput> output = mac.make_stream_output(std::make_unique<CountingHandler>(destroyed));
  Owned<ContentFilter> filter;
  Owned<StreamConfiguration> configuration = mac.make_stream_configuration();
  {
    std::mutex mutex;
    std::condition_variable answered;
    Owned<ShareableContent> content;
    bool done = false;
    mac.get_shareable_content(true, true, [&](Owned<ShareableContent> answer, std::optional<NsError>) {
      std::lock_guard lock(mutex);
      content = std::move(answer);
      done = true;
      answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    (void)mac.main_display_id();
    filter = mac.make_display_filter(*content->displays()[0], {});
  }
  Owned<Stream> stream = mac.make_stream(*filter, *configuration, *output);
  Stream* raw = stream.get();
  stream.reset();
  // The stream was released on the line before, so stopping it is reported under its index, 0.
  raw->stop_capture([](std::optional<NsError>) {});
  EXPECT_TRUE(contains(mac.violations(), "stopCapture on stream 0 after its last release"));
}

TEST(SckSimulatedMacTest, UnreleasedObjectsAreListed) {
  SimulatedMac mac;
  Owned<DispatchQueue> queue = mac.make_serial_queue("app.tessorin.capture");
  // The extra retain leaves one reference after reset, so the queue is still listed until the raw
  // release balances it.
  queue->retain();
  DispatchQueue* raw = queue.get();
  queue.reset();
  EXPECT_EQ(mac.unreleased_objects(), std::vector<std::string>{"dispatch queue app.tessorin.capture"});
  raw->release();
  EXPECT_TRUE(mac.unreleased_objects().empty());
  EXPECT_TRUE(mac.violations().empty());
}

TEST(SckSimulatedMacTest, PicturesAreReadableOnlyWhileLocked) {
  SimulatedMac mac;
  PictureSample picture;
  picture.width = 3;
  picture.height = 2;
  picture.row_padding = 5;
  // 3 pixels of 4 bytes make 12 bytes a row; with 5 bytes of padding each row spans 17.
  const std::unique_ptr<SampleBuffer> sample = mac.make_picture_sample(picture);
  Owned<ImageBuffer> image = sample->image_buffer();
  // Before a lock the base address is null and the read is reported.
  EXPECT_EQ(image->base_address(), nullptr);
  EXPECT_TRUE(contains(mac.violations(), "CVPixelBufferGetBaseAddress on an unlocked pixel buffer"));
  ASSERT_EQ(image->lock_base_address_read_only(), 0);
  const std::uint8_t* base = image->base_address();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(image->bytes_per_row(), 17u);
  EXPECT_EQ(base[11], picture_byte(0, 0, 11));
  // Byte 11 is the last pixel byte of row 0, byte 16 is padding, and byte 17 starts row 1.
  EXPECT_EQ(base[12 + 4], kPaddingByte);
  EXPECT_EQ(base[17], picture_byte(0, 1, 0));
  image->unlock_base_address_read_only();
  // The second unlock has no lock to match and is reported.
  image->unlock_base_address_read_only();
  EXPECT_TRUE(contains(mac.violations(), "pixel buffer unlocked without a lock"));
}

TEST(SckSimulatedMacTest, AStreamKeepsItsOutputUntilTheStreamIsReleased) {
  SimulatedMac mac;
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  Owned<StreamOutput> output = mac.make_stream_output(std::make_unique<CountingHandler>(destroyed));
  Owned<StreamConfiguration> configuration = mac.make_stream_configuration();
  const SimWindow window{7, {0, 0, 10, 10}, "x", 0, true, false, std::nullopt};
  mac.set_windows({window});
  Owned<ContentFilter> filter;
  {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    mac.get_shareable_content(true, true, [&](Owned<ShareableContent> content, std::optional<NsError>) {
      std::lock_guard lock(mutex);
      (void)mac.main_display_id();
      filter = mac.make_window_filter(*content->windows()[0]);
      done = true;
      answered.notify_all();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
  }
  Owned<Stream> stream = mac.make_stream(*filter, *configuration, *output);
  // The stream keeps its output alive, so the handler is destroyed only once the stream itself is
  // released.
  output.reset();
  EXPECT_FALSE(destroyed->load());
  stream.reset();
  EXPECT_TRUE(destroyed->load());
  EXPECT_TRUE(mac.violations().empty());
}

TEST(SckSimulatedMacTest, CompletionsRunOnAThreadOfTheFramework) {
  SimulatedMac mac;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<std::thread::id> answered_on;
  mac.answer_content_with(ContentAnswer::Neither);
  mac.get_shareable_content(true, true, [&](Owned<ShareableContent>, std::optional<NsError>) {
    std::lock_guard lock(mutex);
    answered_on = std::this_thread::get_id();
    answered.notify_all();
  });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return answered_on.has_value(); });
  // The completion must run on a thread other than the caller's.
  EXPECT_NE(*answered_on, std::this_thread::get_id());
}

TEST(SckSimulatedMacDeathTest, InAbortModeMisuseEndsTheProcess) {
  // The threadsafe style runs the death test in a freshly started process, so threads the
  // simulated Mac starts don't interfere with forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In Abort mode the first misuse ends the process with the message that Report mode would only
  // record.
  EXPECT_DEATH(
      {
        SimulatedMac mac(SimulatedMac::MisuseMode::Abort);
        Owned<StreamConfiguration> configuration = mac.make_stream_configuration();
        StreamConfiguration* raw = configuration.get();
        configuration.reset();
        raw->release();
      },
      "stream configuration released more often than retained");
}

}  // namespace
}  // namespace tessorin::capture::sck::sim
