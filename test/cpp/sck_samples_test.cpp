// Samples to frames and audio chunks: packing, pacing, numbering, timestamps and audio layouts.

#include <atomic>
#include <cmath>
#include <limits>
#include <optional>

#include "backends/macos/output_context.hpp"
#include "clock.hpp"
#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

using sim::AudioSample;
using sim::PictureSample;

// Presentation times no timestamp can come from; a sample carrying one gets the clock's time
// instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The tightly packed bytes of a simulated picture.
std::vector<std::uint8_t> packed_picture(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  std::vector<std::uint8_t> bytes;
  // Appends rows × row_bytes bytes from sim::picture_byte, the generator the simulated buffer also
  // fills its pixels with, but without the row padding.
  auto add_plane = [&](std::size_t plane, std::size_t rows, std::size_t row_bytes) {
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t column = 0; column < row_bytes; ++column) bytes.push_back(sim::picture_byte(plane, row, column));
    }
  };
  // One packed plane of 4 bytes per pixel: 3×2 gives 2 × 12 = 24 bytes.
  if (format == PixelFormat::Bgra) {
    add_plane(0, height, 4 * std::size_t{width});
  } else {
    // A full luma plane of one byte per pixel, then interleaved chroma of half the rows and half
    // the columns, rounded up, at two bytes each: 3×3 gives 9 + 2 × 4 = 17, and 5×1 gives 5 + 1 ×
    // 6 = 11.
    add_plane(0, height, width);
    add_plane(1, height - height / 2, 2 * (width - width / 2));
  }
  return bytes;
}

class SckSamplesTest : public SckTest {
 protected:
  // A running display stream whose frames go to sink_; returns false when it could not start.
  bool start_stream(PixelFormat format, std::uint32_t fps = 30) {
    // start comes from SckTest and gives nullptr when the stream does not start; the session is
    // kept so the stream runs until it is reset.
    session_ = start("sck-display-2", {0, 0, fps, format, true}, sink_);
    return session_ != nullptr;
  }
  // Always stream 0, the first one started; the table tests below address the newest stream
  // themselves.
  void deliver(const PictureSample& picture) { ASSERT_TRUE(mac_->deliver_picture(0, picture)); }
  std::vector<FrameRecord> frames() {
    // Frames reach the sink on the stream's queue, so draining first lets every delivered sample
    // arrive before the sink is read.
    mac_->drain();
    return sink_->frames();
  }
  void TearDown() override {
    // The session is dropped before the base TearDown so its stream is stopped and released before
    // the fixture does its own teardown.
    session_.reset();
    SckTest::TearDown();
  }

  std::shared_ptr<RecordingScreenSink> sink_ = std::make_shared<RecordingScreenSink>();
  std::unique_ptr<CaptureSession> session_;
};

TEST_F(SckSamplesTest, RowsArePackedWithoutTheirPadding) {
  // The padding is added to each simulated row and must never reach the frame: 1920×1080 BGRA is
  // 1920 × 4 × 1080 = 8,294,400 bytes, and NV12 is 2,073,600 + 540 × 1920 = 3,110,400.
  const struct {
    PixelFormat format;
    std::uint32_t width, height;
    std::size_t padding;
    std::size_t expected_size;
  } cases[] = {
      {PixelFormat::Bgra, 1920, 1080, 64, 8'294'400},
      {PixelFormat::Bgra, 3, 2, 0, 24},
      {PixelFormat::Nv12, 3, 3, 13, 17},
      {PixelFormat::Nv12, 1920, 1080, 64, 3'110'400},
      {PixelFormat::Nv12, 5, 1, 7, 11},
  };
  for (const auto& c : cases) {
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(c.format));
    // Each start makes another simulated stream, so the one just started sits at stream_count() -
    // 1.
    const std::size_t index = mac_->stream_count() - 1;
    PictureSample picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.row_padding = c.padding;
    picture.presentation_seconds = 2.5;
    ASSERT_TRUE(mac_->deliver_picture(index, picture));
    const std::vector<FrameRecord> got = frames();
    ASSERT_EQ(got.size(), 1u) << c.width << "x" << c.height;
    EXPECT_EQ(got[0].bytes.size(), c.expected_size) << c.width << "x" << c.height;
    EXPECT_TRUE(got[0].bytes == packed_picture(c.width, c.height, c.format)) << c.width << "x" << c.height;
    EXPECT_EQ(got[0].width, c.width);
    EXPECT_EQ(got[0].height, c.height);
    EXPECT_EQ(got[0].format, c.format);
    EXPECT_EQ(got[0].sequence, 0u);
    // A presentation time of 2.5 s becomes 2,500,000 µs, and the first frame of a stream is number
    // 0.
    EXPECT_DOUBLE_EQ(got[0].timestamp_us, 2'500'000.0);
    // Ends this case's stream so the next case starts on a fresh stream and a fresh sink.
    session_.reset();
  }
}

// A sample is dropped, never over-read, unless it holds a complete picture in exactly the layout
// the stream was configured for; the next good sample still gets the next number.
TEST_F(SckSamplesTest, SamplesWithoutAUsablePictureAreDroppedWithoutANumber) {
  // Turns a FrameStatus into the raw integer the sample's status attachment carries, so values
  // outside the enum can be sent too.
  auto status = [](FrameStatus s) { return std::optional<std::int64_t>(static_cast<std::int64_t>(s)); };
  const struct {
    const char* what;
    PixelFormat stream;
    PictureSample picture;
  } cases[] = {
      {"no image buffer", PixelFormat::Nv12, {.has_picture = false}},
      {"lock fails", PixelFormat::Nv12, {.lock_fails = true}},
      {"packed buffer on an nv12 stream", PixelFormat::Nv12, {.pixel_format = kPixelFormatBgra}},
      // The base address of a planar buffer leads to its plane table, not to pixels.
      {"planar buffer on a bgra stream", PixelFormat::Bgra, {.pixel_format = kPixelFormatYuv420VideoRange}},
      {"bgra stride shorter than a row", PixelFormat::Bgra, {.row_padding = 0, .stride_shortfall = 4}},
      {"luma stride shorter than a row", PixelFormat::Nv12, {.row_padding = 0, .stride_shortfall = 1}},
      {"idle", PixelFormat::Bgra, {.status = status(FrameStatus::Idle)}},
      {"blank", PixelFormat::Bgra, {.status = status(FrameStatus::Blank)}},
      {"suspended", PixelFormat::Nv12, {.status = status(FrameStatus::Suspended)}},
      {"stopped", PixelFormat::Nv12, {.status = status(FrameStatus::Stopped)}},
      {"a status the framework may add later", PixelFormat::Bgra, {.status = 9}},
  };
  for (const auto& c : cases) {
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(c.stream));
    const std::size_t index = mac_->stream_count() - 1;
    PictureSample bad = c.picture;
    bad.presentation_seconds = 1.0;
    // The bad sample is sent at 1.0 s and the good one at 2.0 s, a second apart, so pacing cannot
    // be why either is dropped.
    ASSERT_TRUE(mac_->deliver_picture(index, bad));
    EXPECT_EQ(frames().size(), 0u) << c.what;
    ASSERT_TRUE(mac_->deliver_picture(index, {.presentation_seconds = 2.0}));
    const std::vector<FrameRecord> got = frames();
    ASSERT_EQ(got.size(), 1u) << c.what;
    // Number 0 proves the dropped sample took no sequence number.
    EXPECT_EQ(got[0].sequence, 0u) << c.what;
    session_.reset();
  }
}

// Refuses frames while `full` is set, as the module's sink does with three frames in flight.
class FullSink final : public ScreenEventSink {
 public:
  // Records only the sequence numbers of frames; any other event is ignored.
  void deliver(ScreenEvent event) override {
    if (const Frame* frame = std::get_if<Frame>(&event)) sequences.push_back(frame->sequence);
  }
  // The backend asks this before it copies a picture; false makes it skip the frame.
  bool accepts_frame() const override { return !full; }

  std::atomic<bool> full{false};
  std::vector<std::uint32_t> sequences;  // written by the stream's queue, read after a drain
};

// A frame the sink would drop is never copied nor handed over, yet it is paced and numbered, so
// it shows as the same gap in the sequence.
TEST_F(SckSamplesTest, FramesTheSinkWouldDropAreNotHandedOverButLeaveAGap) {
  auto sink = std::make_shared<FullSink>();
  session_ = start("sck-display-2", {0, 0, 30, PixelFormat::Bgra, true}, sink);
  ASSERT_NE(session_, nullptr);
  const double seconds[] = {1.0, 2.0, 3.0};
  for (double at : seconds) {
    // Only the sample at 2.0 s finds the sink full. All three are a second apart and pass pacing,
    // so the refused one still takes number 1 and the sink sees {0, 2}.
    sink->full = at == 2.0;
    deliver({.presentation_seconds = at});
    mac_->drain();
  }
  EXPECT_EQ(sink->sequences, (std::vector<std::uint32_t>{0, 2}));
}

TEST_F(SckSamplesTest, CompleteAndStartedPicturesBecomeFrames) {
  const struct {
    const char* what;
    std::optional<std::int64_t> status;
  } cases[] = {
      {"complete", static_cast<std::int64_t>(FrameStatus::Complete)},
      {"started", static_cast<std::int64_t>(FrameStatus::Started)},
      {"no status attached", std::nullopt},
  };
  for (const auto& c : cases) {
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(PixelFormat::Bgra));
    ASSERT_TRUE(mac_->deliver_picture(mac_->stream_count() - 1, {.presentation_seconds = 1.0, .status = c.status}));
    EXPECT_EQ(frames().size(), 1u) << c.what;
    session_.reset();
  }
}

TEST_F(SckSamplesTest, FramesArePacedAndNumberedWithoutGaps) {
  // Each case lists the times sent and which must come through: 60 a second into 30 keeps every
  // other one; at 10 a second, a frame 0.02 s early (0.2 of an interval) passes but 0.03 s early
  // does not; after the pause both 0.5 and 0.51 pass, 0.55 does not and 0.61 does; a rate of 0
  // paces at one a second, so 0.7 is dropped and 1.0 is kept.
  const struct {
    const char* what;
    std::uint32_t fps;
    std::vector<double> seconds;
    std::vector<std::size_t> delivered;  // indexes into seconds
  } cases[] = {
      {"60 a second into 30", 30, {0, 1 / 60.0, 2 / 60.0, 3 / 60.0, 4 / 60.0, 5 / 60.0, 6 / 60.0}, {0, 2, 4, 6}},
      {"0.2 of an interval early", 10, {5.0, 5.08}, {0, 1}},
      {"0.3 of an interval early", 10, {5.0, 5.07}, {0}},
      {"a pause, then two frames at once", 10, {0, 0.1, 0.5, 0.51, 0.55, 0.61}, {0, 1, 2, 3, 5}},
      {"frame rate 0 paces as 1", 0, {0, 0.7, 1.0}, {0, 2}},
  };
  for (const auto& c : cases) {
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(PixelFormat::Bgra, c.fps)) << c.what;
    const std::size_t index = mac_->stream_count() - 1;
    for (const double s : c.seconds) {
      ASSERT_TRUE(mac_->deliver_picture(index, {.presentation_seconds = s, .width = 4, .height = 2})) << c.what;
    }
    const std::vector<FrameRecord> got = frames();
    ASSERT_EQ(got.size(), c.delivered.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Frames dropped by pacing take no number, unlike frames the sink refuses, so the numbers
      // run 0, 1, 2 with no gap.
      EXPECT_EQ(got[i].sequence, i) << c.what;
      // Each timestamp is the presentation time of the sample that got through, in microseconds.
      EXPECT_DOUBLE_EQ(got[i].timestamp_us, c.seconds[c.delivered[i]] * 1e6) << c.what << ", frame " << i;
    }
    session_.reset();
  }
}

// The framework is asked for frames a little more often than the rate, since at exactly the
// interval it delivers fewer; the pacer still lets through no more than the rate.
TEST_F(SckSamplesTest, FramesAreAskedForFasterThanTheRateAndDeliveredAtIt) {
  for (const std::uint32_t fps : {24u, 30u, 60u, 120u}) {
    SCOPED_TRACE(fps);
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(PixelFormat::Bgra, fps));
    const std::size_t index = mac_->stream_count() - 1;
    // The interval given to the framework, value / timescale seconds, must be shorter than one
    // frame at the target rate.
    const std::optional<MediaTime> interval = mac_->stream(index).configuration.minimum_frame_interval;
    ASSERT_TRUE(interval);
    EXPECT_LT(static_cast<double>(interval->value) / interval->timescale, 1.0 / fps);
    // The simulated framework delivers as fast as the configured interval allows, sending more
    // than 2 × fps samples; the pacer must still pass exactly 2 × fps.
    EXPECT_GT(mac_->capture_at_the_fastest_rate(index, 10.0, 2.0), 2 * fps);
    const std::vector<FrameRecord> got = frames();
    EXPECT_EQ(got.size(), 2 * fps);
    for (std::size_t i = 1; i < got.size(); ++i) {
      // Frames come through at least three quarters of an interval apart: at 30 fps that is 25,000
      // µs.
      EXPECT_GE(got[i].timestamp_us - got[i - 1].timestamp_us, 0.75e6 / fps) << "frame " << i;
    }
    session_.reset();
  }
}

TEST_F(SckSamplesTest, AnInvalidPresentationTimeReadsTheClock) {
  for (const double invalid : {kNaN, kInfinity, -kInfinity}) {
    sink_ = std::make_shared<RecordingScreenSink>();
    ASSERT_TRUE(start_stream(PixelFormat::Bgra));
    // The timestamp must fall between the clock readings taken before the delivery and after the
    // drain.
    const double before = clock::now_us();
    ASSERT_TRUE(
        mac_->deliver_picture(mac_->stream_count() - 1, {.presentation_seconds = invalid, .width = 2, .height = 2}));
    const std::vector<FrameRecord> got = frames();
    const double after = clock::now_us();
    ASSERT_EQ(got.size(), 1u) << invalid;
    EXPECT_GE(got[0].timestamp_us, before) << invalid;
    EXPECT_LE(got[0].timestamp_us, after) << invalid;
    session_.reset();
  }
}

// 480 frames of a left and a right channel.
std::vector<float> left_right_planes(std::size_t frames) {
  // The left plane comes first, then the right; values k + 0.25 and -k - 0.5 never repeat, so a
  // swapped or shifted channel shows, e.g. frame 1 is 1.25 and -1.5.
  std::vector<float> planes(2 * frames);
  for (std::size_t k = 0; k < frames; ++k) {
    planes[k] = static_cast<float>(k) + 0.25f;
    planes[frames + k] = -static_cast<float>(k) - 0.5f;
  }
  return planes;
}

// Builds the expected output from two planes: L0 R0 L1 R1 and so on.
std::vector<float> interleaved(const std::vector<float>& planes) {
  const std::size_t frames = planes.size() / 2;
  std::vector<float> out;
  for (std::size_t k = 0; k < frames; ++k) {
    out.push_back(planes[k]);
    out.push_back(planes[frames + k]);
  }
  return out;
}

class SckAudioSamplesTest : public SckTest {
 protected:
  void TearDown() override {
    session_.reset();
    SckTest::TearDown();
  }
  std::shared_ptr<RecordingAudioSink> sink_ = std::make_shared<RecordingAudioSink>();
  std::unique_ptr<CaptureSession> session_;
};

// An audio sample of `frames` frames per channel whose data come as the framework lays them out:
// planar data of two or more channels as one buffer per channel of `frames` values each (the last
// ones short when `data` runs out), anything else as one buffer of all channels.
AudioSample audio_sample(std::uint32_t format_flags, std::uint32_t channels, std::int64_t frames,
                         std::vector<float> data) {
  AudioSample audio;
  audio.format_flags = format_flags;
  audio.channels = channels;
  audio.frames = frames;
  // Only non-interleaved data of two or more channels is split into planes; a single channel looks
  // the same either way.
  const bool planar = (format_flags & kAudioFormatFlagIsNonInterleaved) != 0 && channels >= 2;
  if (!planar) {
    // A sample of 0 channels still gets a buffer that claims one channel.
    audio.buffers = {{std::move(data), std::max<std::uint32_t>(channels, 1)}};
    return audio;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    // Slices are clamped to the data, so short data gives short planes: 2 channels of 4 frames
    // over 6 values give planes {1,2,3,4} and {5,6}.
    const std::size_t begin = std::min(data.size(), c * static_cast<std::size_t>(frames));
    const std::size_t end = std::min(data.size(), begin + static_cast<std::size_t>(frames));
    audio.buffers.push_back({std::vector<float>(data.begin() + begin, data.begin() + end), 1});
  }
  return audio;
}

template <typename Change>
AudioSample changed(AudioSample audio, Change change) {
  // Changes a copy, so one base sample can be varied per case without touching the original.
  change(audio);
  return audio;
}

struct AudioCase {
  const char* what;
  AudioSample audio;
  // With no chunk expected, channels and sample_rate are 0 and never checked.
  std::optional<std::vector<float>> samples;  // nothing: no chunk
  std::uint16_t channels;
  std::uint32_t sample_rate;
};

TEST_F(SckAudioSamplesTest, SamplesBecomeInterleavedFloats) {
  constexpr std::uint32_t kPlanar = sim::kPlanarFloatFlags;
  constexpr std::uint32_t kInterleaved = sim::kInterleavedFloatFlags;
  const std::vector<float> planes = left_right_planes(480);
  // One valid frame, so in each case built from it the only thing wrong is the part that case
  // removes.
  const AudioSample one_frame = audio_sample(kPlanar, 2, 1, {1, 2});
  // Missing values are read as zeros: the short right plane {5,6} gives {1,5,2,6,3,0,4,0}. 0
  // channels reads as mono, taking 3 frames of the 5 values. Interleaved data longer than frames ×
  // channels is cut there. A trailing partial float is dropped, leaving {1,2,3}. A rate of 44100.9
  // becomes 44100.
  const std::vector<AudioCase> cases = {
      {"planar stereo", audio_sample(kPlanar, 2, 480, planes), interleaved(planes), 2, 48000},
      {"interleaved stereo", audio_sample(kInterleaved, 2, 480, interleaved(planes)), interleaved(planes), 2, 48000},
      {"short planar block", audio_sample(kPlanar, 2, 4, {1, 2, 3, 4, 5, 6}),
       std::vector<float>{1, 5, 2, 6, 3, 0, 4, 0}, 2, 48000},
      {"planar flag on mono", audio_sample(kPlanar, 1, 3, {1, 2, 3}), std::vector<float>{1, 2, 3}, 1, 48000},
      {"no channels", audio_sample(kPlanar, 0, 3, {1, 2, 3, 4, 5}), std::vector<float>{1, 2, 3}, 1, 48000},
      {"interleaved longer than its frames", audio_sample(kInterleaved, 2, 2, {1, 2, 3, 4, 5, 6}),
       std::vector<float>{1, 2, 3, 4}, 2, 48000},
      {"interleaved shorter than its frames, with a partial float",
       changed(audio_sample(kInterleaved, 2, 4, {1, 2, 3}), [](AudioSample& a) { a.buffers[0].trailing_bytes = 3; }),
       std::vector<float>{1, 2, 3}, 2, 48000},
      {"fractional sample rate",
       changed(audio_sample(kPlanar, 1, 1, {7}), [](AudioSample& a) { a.sample_rate = 44100.9; }),
       std::vector<float>{7}, 1, 44100},
      {"no format description", changed(one_frame, [](AudioSample& a) { a.has_format_description = false; }),
       std::nullopt, 0, 0},
      {"no stream description", changed(one_frame, [](AudioSample& a) { a.has_stream_description = false; }),
       std::nullopt, 0, 0},
      {"no data", changed(one_frame, [](AudioSample& a) { a.has_data = false; }), std::nullopt, 0, 0},
      {"no buffer list", changed(one_frame, [](AudioSample& a) { a.list_fails = true; }), std::nullopt, 0, 0},
      // Each buffer is read where the list says it is and as far as it says, whatever lies
      // between and beyond.
      {"planes with padding between them",
       changed(audio_sample(kPlanar, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}), [](AudioSample& a) { a.gap_bytes = 16; }),
       std::vector<float>{1, 5, 2, 6, 3, 7, 4, 8}, 2, 48000},
      {"planes longer than the frames",
       changed(audio_sample(kPlanar, 2, 2, {1, 2, 5, 6}),
               [](AudioSample& a) {
                 // Values past the sample's frame count are never read, so 3 and 7 are missing
                 // from the output.
                 a.buffers[0].data.push_back(3);
                 a.buffers[1].data.push_back(7);
               }),
       std::vector<float>{1, 5, 2, 6}, 2, 48000},
      {"a short plane",
       changed(audio_sample(kPlanar, 2, 4, {1, 2, 3, 4, 5, 6, 7, 8}),
               [](AudioSample& a) { a.buffers[0].data.resize(2); }),
       std::vector<float>{1, 5, 2, 6, 0, 7, 0, 8}, 2, 48000},
      {"an interleaved buffer where planes are described",
       changed(audio_sample(kPlanar, 2, 2, {1, 2, 3, 4}),
               [](AudioSample& a) {
                 // One two-channel buffer where the flags describe planes is dropped rather than
                 // read as interleaved.
                 a.buffers = {{{1, 2, 3, 4}, 2}};
               }),
       std::nullopt, 0, 0},
      {"two buffers where interleaved data are described",
       changed(audio_sample(kInterleaved, 2, 2, {1, 2, 3, 4}),
               [](AudioSample& a) {
                 // A second buffer where one interleaved buffer is described makes the whole
                 // sample dropped.
                 a.buffers.push_back({{5, 6}, 2});
               }),
       std::nullopt, 0, 0},
      {"an interleaved buffer of fewer channels than described",
       changed(audio_sample(kInterleaved, 2, 2, {1, 2, 3, 4}), [](AudioSample& a) { a.buffers[0].channels = 1; }),
       std::nullopt, 0, 0},
      {"fewer planes than channels",
       changed(audio_sample(kPlanar, 2, 2, {1, 2, 3, 4}), [](AudioSample& a) { a.buffers.pop_back(); }), std::nullopt,
       0, 0},
  };
  // One audio session serves every case, so chunks pile up in the sink and each case counts on
  // from the ones before it.
  auto started = backend().start_system_audio(sink_);
  ASSERT_TRUE(started.ok());
  session_ = std::move(started).value();
  std::size_t expected_chunks = 0;
  // Only accepted cases move the time on by 10 ms; a dropped case reuses it, so each chunk's
  // timestamp still matches its own case.
  double seconds = 10.0;
  for (const auto& c : cases) {
    AudioSample audio = c.audio;
    audio.presentation_seconds = seconds;
    ASSERT_TRUE(mac_->deliver_audio(0, audio)) << c.what;
    mac_->drain();
    const std::vector<AudioChunk> chunks = sink_->chunks();
    if (!c.samples) {
      EXPECT_EQ(chunks.size(), expected_chunks) << c.what;
      continue;
    }
    ASSERT_EQ(chunks.size(), ++expected_chunks) << c.what;
    const AudioChunk& chunk = chunks.back();
    EXPECT_EQ(chunk.samples, *c.samples) << c.what;
    EXPECT_EQ(chunk.channels, c.channels) << c.what;
    EXPECT_EQ(chunk.sample_rate, c.sample_rate) << c.what;
    EXPECT_DOUBLE_EQ(chunk.timestamp_us, seconds * 1e6) << c.what;
    seconds += 0.01;
  }
  // A malformed sample is dropped quietly; none of the cases reports an error to the sink.
  EXPECT_TRUE(sink_->errors().empty());
}

// Without a screen output the framework logs an error for every video frame it makes; the frames
// its screen output gets are ignored.
TEST_F(SckAudioSamplesTest, AnAudioStreamTakesVideoFramesAndIgnoresThem) {
  auto started = backend().start_system_audio(sink_);
  ASSERT_TRUE(started.ok());
  session_ = std::move(started).value();
  // Stream 0 is the audio stream; an empty framework log shows it also has a screen output, and
  // the frame it gets becomes neither a chunk nor an error.
  EXPECT_TRUE(mac_->deliver_picture(0, {.presentation_seconds = 1.0}));
  mac_->drain();
  EXPECT_EQ(mac_->framework_log(), std::vector<std::string>{});
  EXPECT_TRUE(sink_->chunks().empty());
  EXPECT_TRUE(sink_->errors().empty());
}

// The handler looks at the type the stream gives with each sample, not at what the sample holds.
TEST_F(SckTest, SamplesOfTheOtherTypeAreIgnored) {
  auto screen_sink = std::make_shared<RecordingScreenSink>();
  auto audio_sink = std::make_shared<RecordingAudioSink>();
  // The contexts are driven directly, with no stream, so samples are handled on this thread and
  // the sinks can be read without a drain.
  const std::unique_ptr<OutputContext> screen = OutputContext::for_screen(PixelFormat::Bgra, 30, screen_sink);
  const std::unique_ptr<OutputContext> audio = OutputContext::for_audio(audio_sink);
  const std::unique_ptr<SampleBuffer> picture = mac_->make_picture_sample({.presentation_seconds = 1.0});
  const std::unique_ptr<SampleBuffer> sound = mac_->make_audio_sample({.frames = 1, .buffers = {{{1}}, {{2}}}});

  // Each sample arrives with the other output type and must be ignored, though its contents would
  // convert.
  screen->did_output_sample_buffer(*picture, OutputType::Audio);
  audio->did_output_sample_buffer(*sound, OutputType::Screen);
  EXPECT_TRUE(screen_sink->frames().empty());
  EXPECT_TRUE(audio_sink->chunks().empty());

  screen->did_output_sample_buffer(*picture, OutputType::Screen);
  audio->did_output_sample_buffer(*sound, OutputType::Audio);
  EXPECT_EQ(screen_sink->frames().size(), 1u);
  EXPECT_EQ(audio_sink->chunks().size(), 1u);
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
