// System audio and the screen-recording permission.

#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

using SckAudioTest = SckTest;

// Each case sets the display list and the main display id, then reads which display the new audio
// stream's filter names. The main display wins when it is listed, and otherwise the first listed
// display is used. For example, main id 9 with displays 3 and 4 attaches to 3. With no displays
// the start fails and no stream is made.
TEST_F(SckAudioTest, AttachesToTheMainDisplayOrTheFirstListed) {
  const SimDisplay a{3, {0, 0, 800, 600}, false, std::nullopt};
  const SimDisplay b{4, {800, 0, 800, 600}, true, std::nullopt};
  const struct {
    const char* what;
    std::vector<SimDisplay> displays;
    std::uint32_t main_display_id;
    std::optional<std::uint32_t> chosen;  // nothing: no display to attach to
  } cases[] = {
      {"main listed second", {a, b}, 4, 4},
      {"main listed first", {a, b}, 3, 3},
      {"main not listed", {a, b}, 9, 3},
      {"no display", {}, 9, std::nullopt},
  };
  for (const auto& c : cases) {
    mac_->set_displays(c.displays);
    mac_->set_main_display_id(c.main_display_id);
    // The simulated Mac keeps the streams from earlier cases, so the count taken here is also the
    // index of the stream this start makes.
    const std::size_t streams_before = mac_->stream_count();
    auto started = backend().start_system_audio(std::make_shared<RecordingAudioSink>());
    if (!c.chosen) {
      ASSERT_FALSE(started.ok()) << c.what;
      EXPECT_EQ(started.error().text(), "[NOT_AVAILABLE] There is no display to attach system audio to.");
      // An unchanged stream count shows that the failure comes before any stream is created.
      EXPECT_EQ(mac_->stream_count(), streams_before) << c.what;
      continue;
    }
    ASSERT_TRUE(started.ok()) << c.what;
    EXPECT_EQ(mac_->stream(streams_before).filter.id, *c.chosen) << c.what;
    started.value()->stop();
  }
}

TEST_F(SckAudioTest, ConfigurationAndOutput) {
  backend().exclude_window(10);  // exclusions do not apply to system audio
  auto started = backend().start_system_audio(std::make_shared<RecordingAudioSink>());
  ASSERT_TRUE(started.ok());
  const sim::StreamRecord stream = mac_->stream(0);
  const sim::ConfigurationRecord& configuration = stream.configuration;
  // The setters must come in this exact order. The video side is held to a 2 by 2 frame at most
  // once per second, since a minimum interval of value 1 over timescale 1 is one second.
  EXPECT_EQ(configuration.calls,
            (std::vector<std::string>{"setCapturesAudio:", "setExcludesCurrentProcessAudio:", "setSampleRate:",
                                      "setChannelCount:", "setWidth:", "setHeight:", "setMinimumFrameInterval:"}));
  EXPECT_EQ(configuration.captures_audio, true);
  EXPECT_EQ(configuration.excludes_current_process_audio, true);
  EXPECT_EQ(configuration.sample_rate, 48000);
  EXPECT_EQ(configuration.channel_count, 2);
  EXPECT_EQ(configuration.width, 2u);
  EXPECT_EQ(configuration.height, 2u);
  EXPECT_EQ(configuration.minimum_frame_interval->value, 1);
  EXPECT_EQ(configuration.minimum_frame_interval->timescale, 1);
  // The filter names display 1 with an empty exclusion list, even though window 10 was excluded
  // before the start.
  EXPECT_TRUE(stream.filter == (sim::FilterRecord{sim::FilterRecord::Kind::Display, 1, {}}));
  // The screen output only takes the video frames the stream makes anyway.
  EXPECT_EQ(stream.outputs, (std::vector<OutputType>{OutputType::Audio, OutputType::Screen}));
  EXPECT_EQ(stream.output_queue_labels, (std::vector<std::string>(2, "app.tessorin.capture")));
  // Never in the live display list: exclusions start no refresh for it.
  EXPECT_TRUE(live_registrations().empty());
  // Excluding after the start spawns no refresh thread, because the audio stream registered
  // nothing to refresh.
  backend().exclude_window(11);
  EXPECT_TRUE(threads_.names().empty());
  started.value()->stop();
  EXPECT_EQ(mac_->stream(0).stop_calls, 1);
}

// Each case builds its own SimulatedMac and backend, so the answer arranged for one case cannot
// reach the next. The framework's failure text must come back unchanged, and the sink must be let
// go.
TEST_F(SckAudioTest, FailuresArePassedOnUnchanged) {
  const struct {
    const char* what;
    std::function<void(SimulatedMac&)> arrange;
    const char* expected;
  } cases[] = {
      {"content without access", [](SimulatedMac& mac) { mac.answer_content_with(sim::ContentAnswer::Neither); },
       "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin."},
      {"content too late", [](SimulatedMac& mac) { mac.answer_content_with(sim::ContentAnswer::Never); },
       "[FAILED] Listing displays timed out"},
      {"audio failed to start",
       [](SimulatedMac& mac) {
         // -3818 is not the declined-permission code, so its description comes through under
         // [FAILED].
         mac.answer_start_with(sim::StartAnswer::Fails, {-3818, "Audio capture failed"});
       },
       "[FAILED] Audio capture failed"},
      {"start too late", [](SimulatedMac& mac) { mac.answer_start_with(sim::StartAnswer::Never); },
       "[FAILED] Starting the recording timed out"},
  };
  // Short limits make the two Never cases time out quickly instead of waiting the default time.
  settings_.content_time_limit = kShortLimit;
  settings_.start_time_limit = kShortLimit;
  for (const auto& c : cases) {
    auto mac = std::make_shared<SimulatedMac>();
    mac->set_displays(standard_displays());
    mac->set_main_display_id(1);
    c.arrange(*mac);
    ScreenCaptureKitBackend backend(mac, settings_);
    auto sink = std::make_shared<RecordingAudioSink>();
    // The weak pointer outlives the moved sink. Its expiry proves the failed start kept no
    // reference to the sink.
    std::weak_ptr<RecordingAudioSink> watched = sink;
    auto started = backend.start_system_audio(std::move(sink));
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().text(), c.expected) << c.what;
    EXPECT_TRUE(watched.expired()) << c.what;
    // A start that timed out keeps its stream until the framework answers it.
    mac->complete_held_starts();
    // The late answers are completed and drained first, so the leak and violation checks below
    // also cover work the framework finishes after the backend gave up.
    mac->drain();
    EXPECT_EQ(mac->violations(), std::vector<std::string>{}) << c.what;
    EXPECT_EQ(mac->unreleased_objects(), std::vector<std::string>{}) << c.what;
  }
}

// The status comes from preflight alone: false gives NotDetermined, not Denied. request_permission
// prompts once per call, and its answer decides the result whatever preflight said. For example,
// preflight true with request false yields Granted, then Denied.
TEST_F(SckTest, PermissionAnswers) {
  const struct {
    bool preflight, request;
    PermissionStatus status, requested;
  } cases[] = {
      {true, true, PermissionStatus::Granted, PermissionStatus::Granted},
      {false, true, PermissionStatus::NotDetermined, PermissionStatus::Granted},
      {false, false, PermissionStatus::NotDetermined, PermissionStatus::Denied},
      {true, false, PermissionStatus::Granted, PermissionStatus::Denied},
  };
  for (const auto& c : cases) {
    mac_->set_screen_capture_access(c.preflight, c.request);
    const int requests_before = mac_->permission_requests();
    EXPECT_EQ(backend().permission_status(), c.status);
    EXPECT_EQ(mac_->permission_requests(), requests_before) << "the status must not prompt";
    EXPECT_EQ(backend().request_permission(), c.requested);
    EXPECT_EQ(mac_->permission_requests(), requests_before + 1);
  }
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
