// Thumbnails from a short stream.

#include <functional>

#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

using sim::OnRunning;
using sim::PictureSample;

// Replaces the standard displays with a single main display 5, 1280 × 720 points, whose mode
// widths (2560 and 1280) make it scale 2.
class SckThumbnailTest : public SckTest {
 protected:
  void SetUp() override {
    SckTest::SetUp();
    mac_->set_displays({{5, {0, 0, 1280, 720}, false, DisplayModeWidths{2560, 1280}}});
    mac_->set_main_display_id(5);
  }
};

// Display 5 at scale 2 is 2560 × 1440; fitted into 320 × 320 it keeps 16:9, giving 320 × 180.
// Window 11 (400 × 300) lies on display 5 and, with no limits, becomes 800 × 600. Pixels are 4
// bytes each, and the 3 s picture is stamped 3,000,000 µs.
TEST_F(SckThumbnailTest, TheFirstFrameOfAShortStream) {
  const struct {
    std::string id;
    std::uint32_t max_width, max_height;
    std::uint32_t width, height;
  } cases[] = {
      {"sck-display-5", 320, 320, 320, 180},
      {"sck-window-11", 0, 0, 800, 600},
  };
  OnRunning running;
  running.picture = PictureSample{.presentation_seconds = 3.0};
  mac_->on_running(running);
  std::size_t index = 0;
  for (const auto& c : cases) {
    auto picture = backend().thumbnail(c.id, c.max_width, c.max_height);
    ASSERT_TRUE(picture.ok()) << c.id << ": " << picture.error().text();
    const Frame& frame = picture.value();
    EXPECT_EQ(frame.width, c.width) << c.id;
    EXPECT_EQ(frame.height, c.height) << c.id;
    EXPECT_EQ(frame.format, PixelFormat::Bgra) << c.id;
    EXPECT_EQ(frame.sequence, 0u) << c.id;
    EXPECT_EQ(frame.pixels.size(), std::size_t{c.width} * c.height * 4) << c.id;
    EXPECT_DOUBLE_EQ(frame.timestamp_us, 3'000'000.0) << c.id;

    const sim::StreamRecord stream = mac_->stream(index++);
    EXPECT_EQ(stream.configuration.shows_cursor, false) << c.id;
    EXPECT_EQ(stream.configuration.pixel_format, kPixelFormatBgra) << c.id;
    // The interval of 9/300 s matches 30 frames per second. Each thumbnail stream is stopped once
    // and released.
    EXPECT_EQ(stream.configuration.minimum_frame_interval->value, 9) << c.id;
    EXPECT_EQ(stream.configuration.minimum_frame_interval->timescale, 300) << c.id;
    EXPECT_EQ(stream.stop_calls, 1) << c.id;
    EXPECT_TRUE(stream.released) << c.id;
  }
  EXPECT_TRUE(live_registrations().empty());
}

TEST_F(SckThumbnailTest, Failures) {
  const struct {
    const char* what;
    std::function<void(SimulatedMac&)> arrange;
    std::string id;
    const char* expected;
    // Cases that fail before a stream is created expect no stream, so only the stream count is
    // checked for them.
    int stop_calls;  // -1: no stream
  } cases[] = {
      {"closed window", [](SimulatedMac&) {}, "sck-window-404",
       "[SOURCE_NOT_FOUND] sck-window-404 is not on screen any more.", -1},
      {"no permission", [](SimulatedMac& mac) { mac.set_screen_capture_access(false, false); }, "sck-display-5",
       "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin.", -1},
      {"no picture in time", [](SimulatedMac&) {}, "sck-display-5", "[FAILED] No picture arrived.", 1},
      {"stream lost before any picture",
       [](SimulatedMac& mac) {
         OnRunning running;
         // Reported while the stream runs, -3815 becomes SOURCE_LOST with its description, not
         // FAILED.
         running.stop_error = NsError{-3815, "The display went away."};
         mac.on_running(running);
       },
       "sck-display-5", "[SOURCE_LOST] Recording stopped: The display went away.", 1},
  };
  // A 50 ms picture limit lets the case without a picture end quickly.
  settings_.picture_time_limit = kShortLimit;
  for (const auto& c : cases) {
    auto mac = std::make_shared<SimulatedMac>();
    mac->set_displays({{5, {0, 0, 1280, 720}, false, DisplayModeWidths{2560, 1280}}});
    mac->set_windows(standard_windows());
    c.arrange(*mac);
    ScreenCaptureKitBackend backend(mac, settings_);
    auto picture = backend.thumbnail(c.id, 0, 0);
    ASSERT_FALSE(picture.ok()) << c.what;
    EXPECT_EQ(picture.error().text(), c.expected) << c.what;
    if (c.stop_calls < 0) {
      EXPECT_EQ(mac->stream_count(), 0u) << c.what;
    } else {
      ASSERT_EQ(mac->stream_count(), 1u) << c.what;
      EXPECT_EQ(mac->stream(0).stop_calls, c.stop_calls) << c.what;
      EXPECT_TRUE(mac->stream(0).released) << c.what;
    }
    mac->drain();
    EXPECT_EQ(mac->violations(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(mac->unreleased_objects(), std::vector<std::string>{}) << c.what;
  }
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
