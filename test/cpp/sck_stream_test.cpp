// Starting and stopping display and window streams on the ScreenCaptureKit backend.

#include <functional>

#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

using sim::StreamRecord;
using sim::StreamState;

// The text for both missing permission and the framework's -3801 "declined" error, whether that
// error comes from the content request, from adding the output or from the start.
constexpr const char* kNotAllowed = "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin.";

using SckStreamTest = SckTest;

// Each case arranges one fault; the start must fail with the expected text, must make the expected
// number of content requests, and must drop the sink it was given.
TEST_F(SckStreamTest, StartsThatFailBeforeAnyStream) {
  const struct {
    const char* what;
    std::function<void(SimulatedMac&)> arrange;
    std::string id;
    const char* expected;
    // Zero for the permission case: the access check fails before content is ever asked for.
    std::size_t content_requests;
  } cases[] = {
      {"screen recording not allowed", [](SimulatedMac& mac) { mac.set_screen_capture_access(false, true); },
       "sck-display-1", kNotAllowed, 0},
      {"window closed", [](SimulatedMac&) {}, "sck-window-999",
       "[SOURCE_NOT_FOUND] sck-window-999 is not on screen any more.", 1},
      {"window hidden",
       [](SimulatedMac& mac) {
         std::vector<SimWindow> windows = standard_windows();
         // Window 10 stays in the list but is marked off screen, and that is enough for the start
         // to report it as not found.
         windows[0].on_screen = false;
         mac.set_windows(windows);
       },
       "sck-window-10", "[SOURCE_NOT_FOUND] sck-window-10 is not on screen any more.", 1},
      {"display gone", [](SimulatedMac&) {}, "sck-display-3",
       "[SOURCE_NOT_FOUND] sck-display-3 is not on screen any more.", 1},
      {"other prefix", [](SimulatedMac&) {}, "mock-display-1",
       "[SOURCE_NOT_FOUND] mock-display-1 is not on screen any more.", 1},
      {"minus sign", [](SimulatedMac&) {}, "sck-display--1",
       "[SOURCE_NOT_FOUND] sck-display--1 is not on screen any more.", 1},
      {"content declined",
       [](SimulatedMac& mac) {
         mac.answer_content_with(sim::ContentAnswer::Error, {-3801, "declined"});
       },
       "sck-display-1", kNotAllowed, 1},
      {"content failed",
       [](SimulatedMac& mac) {
         // A code other than -3801 becomes FAILED with the framework's own description.
         mac.answer_content_with(sim::ContentAnswer::Error, {-3805, "Interrupted"});
       },
       "sck-display-1", "[FAILED] Interrupted", 1},
  };
  for (const auto& c : cases) {
    // Each case resets the scene, because the arranged faults (no access, failing content answers)
    // would otherwise carry into the cases after it.
    set_standard_scene();
    c.arrange(*mac_);
    // The simulated Mac keeps every content request of the whole test, so only the difference made
    // by this start is compared.
    const std::size_t requests_before = mac_->content_requests().size();
    auto sink = std::make_shared<RecordingScreenSink>();
    // The sink is moved into the start, so the backend holds the only owner; an expired weak_ptr
    // shows that the failed start kept no reference to it.
    std::weak_ptr<RecordingScreenSink> watched = sink;
    auto started = backend().start_screen(c.id, {}, std::move(sink));
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().text(), c.expected) << c.what;
    EXPECT_EQ(mac_->content_requests().size() - requests_before, c.content_requests) << c.what;
    EXPECT_TRUE(watched.expired()) << c.what;
  }
  // None of the failures got as far as creating a stream.
  EXPECT_EQ(mac_->stream_count(), 0u);
}

// Display 1 is 1440 × 900 points at scale 2, so 2880 × 1800; a 1280 width limit keeps the 16:10
// shape, so 1280 × 800; window 10 (801 × 601 on display 1) gives 1602 × 1202; a frame rate of 0 is
// taken as 1.
TEST_F(SckStreamTest, FrameSizeAndConfiguration) {
  const struct {
    const char* what;
    std::string id;
    ScreenOptions options;
    std::uint32_t width, height;
    std::int32_t timescale;
    std::uint32_t pixel_format;
    bool cursor;
    sim::FilterRecord filter;
  } cases[] = {
      {"display at scale 2",
       "sck-display-1",
       {0, 0, 30, PixelFormat::Bgra, true},
       2880,
       1800,
       30,
       kPixelFormatBgra,
       true,
       {sim::FilterRecord::Kind::Display, 1, {}}},
      {"display limited to 1280 wide",
       "sck-display-1",
       {1280, 0, 60, PixelFormat::Nv12, false},
       1280,
       800,
       60,
       kPixelFormatYuv420VideoRange,
       false,
       {sim::FilterRecord::Kind::Display, 1, {}}},
      {"display at scale 1, nv12",
       "sck-display-2",
       {0, 0, 120, PixelFormat::Nv12, true},
       1920,
       1080,
       120,
       kPixelFormatYuv420VideoRange,
       true,
       {sim::FilterRecord::Kind::Display, 2, {}}},
      {"window on the display at scale 2",
       "sck-window-10",
       {0, 0, 24, PixelFormat::Bgra, true},
       1602,
       1202,
       24,
       kPixelFormatBgra,
       true,
       {sim::FilterRecord::Kind::Window, 10, {}}},
      {"frame rate 0 as 1",
       "sck-window-11",
       {0, 0, 0, PixelFormat::Bgra, false},
       800,
       600,
       1,
       kPixelFormatBgra,
       false,
       {sim::FilterRecord::Kind::Window, 11, {}}},
  };
  // The simulated Mac records streams in creation order and keeps them after stop, so
  // stream(index) is the stream this case created.
  std::size_t index = 0;
  for (const auto& c : cases) {
    std::unique_ptr<CaptureSession> session = start(c.id, c.options);
    ASSERT_TRUE(session) << c.what;
    const StreamRecord stream = mac_->stream(index++);
    const sim::ConfigurationRecord& configuration = stream.configuration;
    EXPECT_EQ(configuration.width, c.width) << c.what;
    EXPECT_EQ(configuration.height, c.height) << c.what;
    ASSERT_TRUE(configuration.minimum_frame_interval) << c.what;
    // 0.9 of the frame interval: at exactly the interval the framework delivers too few.
    EXPECT_EQ(configuration.minimum_frame_interval->value, 9) << c.what;
    // The interval is 9 / (10 × rate) seconds: at 30 frames per second that is 9/300 s, or 0.03 s,
    // which is 0.9 of 1/30; with a rate of 0, taken as 1, it is 9/10 s.
    EXPECT_EQ(configuration.minimum_frame_interval->timescale, 10 * c.timescale) << c.what;
    EXPECT_EQ(configuration.pixel_format, c.pixel_format) << c.what;
    EXPECT_EQ(configuration.shows_cursor, c.cursor) << c.what;
    // Every case expects the same queue depth of 6 and no audio capture.
    EXPECT_EQ(configuration.queue_depth, 6) << c.what;
    EXPECT_EQ(configuration.captures_audio, false) << c.what;
    // The colours of the mock's pictures and of bgra_to_nv12.
    EXPECT_TRUE(configuration.srgb_color_space) << c.what;
    EXPECT_TRUE(configuration.bt709_color_matrix) << c.what;
    EXPECT_TRUE(stream.filter == c.filter) << c.what;
    // A single screen output, delivered on a queue with this label.
    EXPECT_EQ(stream.outputs, std::vector<OutputType>{OutputType::Screen}) << c.what;
    EXPECT_EQ(stream.output_queue_labels, std::vector<std::string>{"app.tessorin.capture"}) << c.what;
    EXPECT_EQ(stream.start_calls, 1) << c.what;
    EXPECT_EQ(stream.state, StreamState::Running) << c.what;
    // Each session is stopped before the next case, so TearDown finds every stream released.
    session->stop();
  }
}

// The framework only scales down unless told otherwise: a window sized above its display's scale
// would fill only part of the frame. From macOS 14 the filter says what will come: its content
// rectangle (the shadow included) at its own scale.
TEST_F(SckStreamTest, WindowsAreSizedByTheScaleOfTheirDisplayOrByTheirFilter) {
  // Display 2 covers x from 1440 to 3360. Window 20 lies wholly on it. Window 21 spans x from 1400
  // to 1800, which puts 40 points on display 1 and 360 on display 2. Window 22 touches no display.
  // Window 23 carries a shadow of 20.
  std::vector<SimWindow> windows = standard_windows();
  windows.push_back({20, {1500, 100, 400, 300}, "On the external display", 0, true, false, SimApp{502, "A"}});
  windows.push_back({21, {1400, 0, 400, 300}, "Mostly on the external display", 0, true, false, SimApp{502, "A"}});
  windows.push_back({22, {-5000, -5000, 400, 300}, "On no display", 0, true, false, SimApp{502, "A"}});
  windows.push_back({23, {100, 100, 400, 300}, "With a shadow", 0, true, false, SimApp{502, "A"}, 20});
  mac_->set_windows(windows);
  const struct {
    const char* what;
    std::string id;
    // Without a value the filter reports no scale of its own, as before macOS 14, and the size
    // comes from the display the window is on.
    std::optional<double> filter_scale;
    std::uint32_t width, height;
  } cases[] = {
      {"on the display at scale 2", "sck-window-11", std::nullopt, 800, 600},
      {"on the display at scale 1", "sck-window-20", std::nullopt, 400, 300},
      {"across two displays, by the one that shows most of it", "sck-window-21", std::nullopt, 400, 300},
      {"on no display, by the main display", "sck-window-22", std::nullopt, 800, 600},
      {"by the filter's own scale where it has one", "sck-window-20", 3.0, 1200, 900},
      {"a shadow before macOS 14 is not known", "sck-window-23", std::nullopt, 800, 600},
      {"by the filter's content, shadow included", "sck-window-23", 2.0, 880, 680},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    // Set for every case, so a scale from one case never carries into the next.
    mac_->set_filter_point_pixel_scale(c.filter_scale);
    std::unique_ptr<CaptureSession> session = start(c.id);
    ASSERT_TRUE(session) << c.what;
    const sim::ConfigurationRecord configuration = mac_->stream(index++).configuration;
    EXPECT_EQ(configuration.width, c.width) << c.what;
    EXPECT_EQ(configuration.height, c.height) << c.what;
    session->stop();
  }
}

// A process that never touched CoreGraphics (plain Node) has no window-server connection, and the
// framework aborts when a filter is made without one.
TEST_F(SckStreamTest, AWindowStreamAsTheFirstCallOfAProcessConnectsToTheWindowServerFirst) {
  // A fresh fixture makes this window start the backend's first call. The simulated Mac records a
  // violation for a filter made without a window-server connection, so an empty list shows the
  // backend connected first.
  std::unique_ptr<CaptureSession> session = start("sck-window-10");
  ASSERT_TRUE(session);
  EXPECT_EQ(mac_->violations(), std::vector<std::string>{});
  session->stop();
}

// Every start fault releases everything; only a start that timed out is asked to stop first,
// because it may still complete and would then capture for nobody. Its completion keeps the
// stream until it comes, to stop it should it have started after all.
TEST_F(SckStreamTest, StartFaultsReleaseEverything) {
  // By default a case expects no stop call and a stream released before the completion; only the
  // timed-out start overrides both.
  const struct {
    const char* what;
    std::function<void(SimulatedMac&)> arrange;
    const char* expected;
    std::size_t streams;
    int start_calls;
    int stop_calls = 0;
    bool released_before_the_completion = true;
  } cases[] = {
      {"adding the output declined",
       [](SimulatedMac& mac) {
         // Adding the output follows the same mapping as content: -3801 gives the permission text
         // and any other code gives FAILED with its description.
         mac.fail_add_output(NsError{-3801, "declined"});
       },
       kNotAllowed, 1, 0},
      {"adding the output failed",
       [](SimulatedMac& mac) {
         mac.fail_add_output(NsError{-3802, "No output for you"});
       },
       "[FAILED] No output for you", 1, 0},
      {"start failed",
       [](SimulatedMac& mac) {
         mac.answer_start_with(sim::StartAnswer::Fails, {-3815, "No capture source"});
       },
       "[FAILED] No capture source", 1, 1},
      {"start declined",
       [](SimulatedMac& mac) {
         mac.answer_start_with(sim::StartAnswer::Fails, {-3801, "declined"});
       },
       kNotAllowed, 1, 1},
      {"start never completes", [](SimulatedMac& mac) { mac.answer_start_with(sim::StartAnswer::Never); },
       "[FAILED] Starting the recording timed out", 1, 1, 1, false},
      {"output class refused", [](SimulatedMac& mac) { mac.refuse_output_class(true); },
       "[FAILED] The capture output could not be created.", 0, 0},
  };
  // With a 50 ms limit the never-completing start times out quickly.
  settings_.start_time_limit = kShortLimit;
  for (const auto& c : cases) {
    // Each case gets its own Mac and backend, so a held start or a refused output class cannot
    // reach later cases. TearDown checks only mac_, so the checks at the end of the loop are
    // repeated for this Mac.
    auto mac = std::make_shared<SimulatedMac>();
    mac->set_displays(standard_displays());
    mac->set_main_display_id(1);
    c.arrange(*mac);
    ScreenCaptureKitBackend backend(mac, settings_);
    auto sink = std::make_shared<RecordingScreenSink>();
    std::weak_ptr<RecordingScreenSink> watched = sink;
    auto started = backend.start_screen("sck-display-1", {}, std::move(sink));
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().text(), c.expected) << c.what;
    EXPECT_TRUE(watched.expired()) << c.what << ": the sink was kept";
    // A failed start must leave no registration behind.
    EXPECT_TRUE(backend.context()->exclusion.live_registration_ids().empty()) << c.what;
    // When the output class is refused, no stream is ever created, so the per-stream checks are
    // skipped.
    ASSERT_EQ(mac->stream_count(), c.streams) << c.what;
    if (c.streams == 1) {
      const StreamRecord stream = mac->stream(0);
      // Only the timed-out start keeps its stream past the failure, held by its pending
      // completion.
      EXPECT_EQ(stream.released, c.released_before_the_completion) << c.what;
      EXPECT_EQ(stream.start_calls, c.start_calls) << c.what;
      EXPECT_EQ(stream.stop_calls, c.stop_calls) << c.what;
    }
    // A start that completes after its waiter gave up finds nobody and changes nothing.
    mac->complete_held_starts();
    mac->drain();
    if (c.streams == 1) {
      EXPECT_NE(mac->stream(0).state, sim::StreamState::Running) << c.what;
      EXPECT_TRUE(mac->stream(0).released) << c.what;
    }
    EXPECT_EQ(mac->violations(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(mac->unreleased_objects(), std::vector<std::string>{}) << c.what;
  }
}

// Display 1 gets registration 1 and display 2 gets 2. Each stop calls the framework's stop again
// (two calls in all), but only the first stop removes the registration.
TEST_F(SckStreamTest, StoppingTwiceStopsTwiceAndUnregistersOnce) {
  std::unique_ptr<CaptureSession> first = start("sck-display-1");
  std::unique_ptr<CaptureSession> second = start("sck-display-2");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(live_registrations(), (std::vector<std::uint32_t>{1, 2}));
  first->stop();
  EXPECT_EQ(live_registrations(), std::vector<std::uint32_t>{2});
  first->stop();
  EXPECT_EQ(live_registrations(), std::vector<std::uint32_t>{2});
  // Destroying the stopped session releases its stream without a third stop call.
  first.reset();
  EXPECT_EQ(mac_->stream(0).stop_calls, 2);
  EXPECT_TRUE(mac_->stream(0).released);
  EXPECT_EQ(mac_->stream(1).stop_calls, 0);
}

// The stop is never answered, so stop() returns once the short stop limit has passed. One stop
// call is still made and the registration is still gone.
TEST_F(SckStreamTest, AStopWithoutAnswerReturnsAtTheTimeLimit) {
  settings_.stop_time_limit = kShortLimit;
  mac_->answer_stop_with(sim::StopAnswer::Never);
  std::unique_ptr<CaptureSession> session = start("sck-display-1");
  ASSERT_TRUE(session);
  session->stop();
  session.reset();
  EXPECT_EQ(mac_->stream(0).stop_calls, 1);
  EXPECT_TRUE(live_registrations().empty());
}

TEST_F(SckStreamTest, ReleaseStopsOnlyAStreamStillInTheDisplayList) {
  const struct {
    std::string id;
    int stop_calls;
  } cases[] = {{"sck-display-1", 1}, {"sck-window-10", 0}};
  std::size_t index = 0;
  for (const auto& c : cases) {
    // The session is destroyed without a stop: a display stream is then stopped once, a window
    // stream not at all, and both are released.
    start(c.id).reset();
    const StreamRecord stream = mac_->stream(index++);
    EXPECT_EQ(stream.stop_calls, c.stop_calls) << c.id;
    EXPECT_TRUE(stream.released) << c.id;
  }
  EXPECT_TRUE(live_registrations().empty());
}

// The framework decides how long it keeps an output object, and the sink (with the host's event
// loop behind it) would live as long: the session lets go of it when the stop ends, and when a
// start times out, and nothing reaches it afterwards.
TEST_F(SckStreamTest, TheSinkIsLetGoWhenTheStopEndsOrTheStartTimesOut) {
  const struct {
    const char* what;
    sim::StopAnswer stop_answer;
  } stops[] = {{"stop completes", sim::StopAnswer::Completes}, {"stop never answers", sim::StopAnswer::Never}};
  settings_.stop_time_limit = kShortLimit;
  settings_.start_time_limit = kShortLimit;
  // Released streams are kept, as the real framework may keep its output objects. The sink can
  // then expire only if the session itself lets go of it.
  mac_->keep_released_streams(true);
  std::size_t index = 0;
  for (const auto& c : stops) {
    mac_->answer_stop_with(c.stop_answer);
    auto sink = std::make_shared<RecordingScreenSink>();
    std::weak_ptr<RecordingScreenSink> watched = sink;
    std::unique_ptr<CaptureSession> session = start("sck-window-10", {}, std::move(sink));
    ASSERT_TRUE(session) << c.what;
    // A picture the framework queued before the stop, which the queue runs after it.
    mac_->hold_samples(true);
    ASSERT_TRUE(mac_->deliver_picture(index, {.presentation_seconds = 1.0})) << c.what;
    session->stop();
    mac_->hold_samples(false);
    mac_->drain();
    EXPECT_TRUE(watched.expired()) << c.what;
    session.reset();
    ++index;
  }

  // The framework starts the stream after the start gave up waiting and keeps it.
  mac_->answer_stop_with(sim::StopAnswer::Completes);
  mac_->fail_stops_while_starting(true);
  mac_->answer_start_with(sim::StartAnswer::Never);
  mac_->on_running({.picture = sim::PictureSample{.presentation_seconds = 2.0}});
  auto sink = std::make_shared<RecordingScreenSink>();
  std::weak_ptr<RecordingScreenSink> watched = sink;
  // The test keeps its own reference to the sink, so it can check that no frame reached it.
  auto started = backend().start_screen("sck-window-10", {}, sink);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "[FAILED] Starting the recording timed out");
  mac_->complete_held_starts();
  mac_->drain();
  // The picture at 2 s sent once the late start runs never reaches the sink of a start that gave
  // up.
  EXPECT_TRUE(sink->frames().empty());
  sink.reset();
  // With the test's reference dropped the sink expires, which shows the backend no longer holds
  // it.
  EXPECT_TRUE(watched.expired());
  // The kept streams are released here, so TearDown's check for unreleased objects passes.
  mac_->let_go_of_kept_streams();
}

// The stop sent when the start timed out is answered with an error while the start is still in
// flight, and the framework starts the stream later anyway: the start's completion stops it.
TEST_F(SckStreamTest, AStartThatCompletesAfterItsDeadlineStopsItself) {
  settings_.start_time_limit = kShortLimit;
  mac_->fail_stops_while_starting(true);
  mac_->answer_start_with(sim::StartAnswer::Never);
  auto sink = std::make_shared<RecordingScreenSink>();
  auto started = backend().start_screen("sck-display-1", {}, sink);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "[FAILED] Starting the recording timed out");
  mac_->drain();
  // The stop sent at the timeout was answered with an error and did not cancel the start.
  EXPECT_EQ(mac_->stream(0).state, StreamState::Starting) << "the stop did not cancel the start";

  mac_->complete_held_starts();
  mac_->drain();
  const StreamRecord stream = mac_->stream(0);
  EXPECT_EQ(stream.state, StreamState::Stopped);
  // Two stop calls: one sent when the start timed out, one sent from the start's late completion.
  EXPECT_EQ(stream.stop_calls, 2);
  // The stopped stream accepts no picture, so nothing reaches the sink.
  EXPECT_FALSE(mac_->deliver_picture(0, {.presentation_seconds = 1.0}));
  mac_->drain();
  EXPECT_TRUE(sink->frames().empty());
  EXPECT_TRUE(sink->errors().empty());
  EXPECT_TRUE(live_registrations().empty());
}

// Error -3821 becomes SOURCE_LOST with the framework's description. Display 2 is stream 0, window
// 11 is stream 1, and the audio capture is stream 2.
TEST_F(SckStreamTest, AStreamStoppedByTheSystemReportsSourceLost) {
  const NsError stopped{-3821, "The stream was stopped by the system."};
  const std::string expected = "[SOURCE_LOST] Recording stopped: The stream was stopped by the system.";
  std::size_t index = 0;
  for (const std::string id : {"sck-display-2", "sck-window-11"}) {
    auto sink = std::make_shared<RecordingScreenSink>();
    std::unique_ptr<CaptureSession> session = start(id, {}, sink);
    ASSERT_TRUE(session) << id;
    ASSERT_TRUE(mac_->stop_with_error(index, stopped)) << id;
    mac_->drain();
    EXPECT_EQ(texts(sink->errors()), std::vector<std::string>{expected}) << id;
    EXPECT_TRUE(sink->frames().empty()) << id;
    // The owner still stops and releases it; the stream answers a stop in the wrong state.
    session->stop();
    // The owner's stop is still sent once, even though the system already ended the stream.
    EXPECT_EQ(mac_->stream(index).stop_calls, 1) << id;
    ++index;
  }

  auto audio = std::make_shared<RecordingAudioSink>();
  // System audio runs on a stream of its own and reports the same error text to its audio sink.
  auto started = backend().start_system_audio(audio);
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(mac_->stop_with_error(index, stopped));
  mac_->drain();
  EXPECT_EQ(texts(audio->errors()), std::vector<std::string>{expected});
  EXPECT_TRUE(audio->chunks().empty());
  started.value()->stop();
}

// The user ended the capture from the system's screen-sharing controls: say so, not what the
// framework's description happens to be.
TEST_F(SckStreamTest, AStreamTheUserStoppedSaysSo) {
  // Error -3817 gets a fixed message instead of the framework's description.
  const NsError by_user{-3817, "The user stopped the stream."};
  auto sink = std::make_shared<RecordingScreenSink>();
  std::unique_ptr<CaptureSession> session = start("sck-display-1", {}, sink);
  ASSERT_TRUE(session);
  ASSERT_TRUE(mac_->stop_with_error(0, by_user));
  mac_->drain();
  EXPECT_EQ(texts(sink->errors()), std::vector<std::string>{"[SOURCE_LOST] Recording stopped by the user."});
  session->stop();
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
