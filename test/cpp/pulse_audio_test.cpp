// System audio through PulseAudio. The chunker runs on its own; the recordings need a running
// server: test/js/system-audio-pulse.test.js starts a private one with a null sink and runs this
// program against it with PULSE_SERVER set.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "backends/linux/audio_chunker.hpp"
#include "backends/linux/pulse/pulse_system_audio.hpp"
#include "clock.hpp"

namespace tessorin::capture::linux_backend::pulse {
namespace {

using namespace std::chrono_literals;

// ---- Chunker ----

struct ChunkerFixture : ::testing::Test {
  std::vector<AudioChunk> chunks;
  AudioChunker chunker{1000, 2, 10, [this](AudioChunk chunk) { chunks.push_back(std::move(chunk)); }};

  // Interleaved frames whose left sample counts from `first` and right sample is its negative.
  static std::vector<float> frames(int first, int count) {
    std::vector<float> out;
    for (int i = first; i < first + count; ++i) {
      out.push_back(static_cast<float>(i));
      out.push_back(static_cast<float>(-i));
    }
    return out;
  }
};

TEST_F(ChunkerFixture, PiecesOfAnySizeBecomeWholeChunksInOrderTenMillisecondsApart) {
  // 1000 frames/s, 10 frames a chunk: a chunk is 10 ms. Pieces of 7, 13 and 25 frames read on time.
  double now = 1'000'000;
  int next = 0;
  for (int size : {7, 13, 25}) {
    now += size * 1000.0;
    auto piece = frames(next, size);
    chunker.add(piece.data(), size, now);
    next += size;
  }
  ASSERT_EQ(chunks.size(), 4u);  // 45 frames: four chunks, five frames left over
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    EXPECT_EQ(chunks[c].sample_rate, 1000u);
    EXPECT_EQ(chunks[c].channels, 2u);
    EXPECT_EQ(chunks[c].samples, frames(static_cast<int>(c) * 10, 10));
    EXPECT_DOUBLE_EQ(chunks[c].timestamp_us, 1'000'000 + c * 10'000.0);
  }
}

TEST_F(ChunkerFixture, HoleBecomesSilenceAndTimeStaysContinuous) {
  auto piece = frames(1, 5);
  chunker.add(piece.data(), 5, 5'000);
  chunker.add_silence(10, 15'000);
  chunker.add(piece.data(), 5, 20'000);
  ASSERT_EQ(chunks.size(), 2u);
  std::vector<float> first = frames(1, 5);
  first.resize(20, 0.0f);
  EXPECT_EQ(chunks[0].samples, first);
  EXPECT_DOUBLE_EQ(chunks[1].timestamp_us, chunks[0].timestamp_us + 10'000);
}

TEST_F(ChunkerFixture, StampsFollowTheClockAgainAfterAPauseButNotForJitter) {
  auto piece = frames(0, 10);
  chunker.add(piece.data(), 10, 10'000);
  chunker.add(piece.data(), 10, 20'000 + 30'000);  // read late by less than the resync bound: kept in step
  chunker.add(piece.data(), 10, 500'000);          // a device that paused: stamps start again from the clock
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_DOUBLE_EQ(chunks[0].timestamp_us, 0);
  EXPECT_DOUBLE_EQ(chunks[1].timestamp_us, 10'000);
  EXPECT_DOUBLE_EQ(chunks[2].timestamp_us, 490'000);
}

TEST_F(ChunkerFixture, MoreDataThanTimeMovesStampsBackTowardsTheClockButKeepsThemIncreasing) {
  auto piece = frames(0, 10);
  chunker.add(piece.data(), 10, 1'000'000);
  // 200 ms of audio read 10 ms later: the clock says it began long before the last chunk.
  auto burst = frames(0, 200);
  chunker.add(burst.data(), 200, 1'010'000);
  ASSERT_EQ(chunks.size(), 21u);
  for (std::size_t c = 1; c < chunks.size(); ++c) {
    EXPECT_GE(chunks[c].timestamp_us - chunks[c - 1].timestamp_us, 5'000) << "chunk " << c;
  }
  EXPECT_DOUBLE_EQ(chunks[1].timestamp_us, chunks[0].timestamp_us + 5'000);
}

TEST_F(ChunkerFixture, AOneTimeResyncMovesStampsOnlyWhenTheyAreOffByMoreThanItsBound) {
  // A chunk read on time, then clock readings `shift` away from the stamps (a latency now known)
  // with a one-time bound of 5 ms. Back in time the stamps stay half a chunk after the last one.
  struct Case {
    double shift;
    double expected;
  };
  for (const Case& c : {Case{8'000, 118'000}, Case{3'000, 110'000}, Case{-3'000, 110'000}, Case{-8'000, 105'000}}) {
    chunks.clear();
    AudioChunker fresh{1000, 2, 10, [this](AudioChunk chunk) { chunks.push_back(std::move(chunk)); }};
    auto piece = frames(0, 10);
    fresh.add(piece.data(), 10, 110'000);
    fresh.resync_beyond(5'000);
    fresh.add(piece.data(), 10, 120'000 + c.shift);
    fresh.add(piece.data(), 10, 130'000 + c.shift);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_DOUBLE_EQ(chunks[1].timestamp_us, c.expected) << "shift " << c.shift;
    EXPECT_DOUBLE_EQ(chunks[2].timestamp_us, c.expected + 10'000) << "shift " << c.shift;
  }
}

// ---- Recording from a server ----

class CollectingSink final : public AudioEventSink {
 public:
  void deliver(AudioEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // Waits (bounded generously) until `enough` holds for the events so far; returns a copy.
  template <typename Enough>
  std::vector<AudioEvent> wait_for(Enough enough, std::chrono::seconds limit = 20s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return enough(events_); });
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AudioEvent> events_;
};

// Only a server started for the tests: these tests load modules and change the default sink.
// The driver names it twice, as PULSE_SERVER for libpulse and pactl and as
// TESSORIN_TEST_PULSE_SERVER to say it is ours; a desktop's own server is never touched.
bool have_server() {
  const char* server = std::getenv("PULSE_SERVER");
  const char* ours = std::getenv("TESSORIN_TEST_PULSE_SERVER");
  return server != nullptr && ours != nullptr && server[0] != '\0' && std::string(server) == ours;
}

#define SKIP_WITHOUT_SERVER()                                                                   \
  if (!have_server()) {                                                                         \
    GTEST_SKIP() << "needs a PulseAudio server: test/js/system-audio-pulse.test.js starts one"; \
  }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Plays `seconds` of a sine into `sink` through pacat, from a background shell job.
void play_tone(const std::string& sink, double frequency, double amplitude, double seconds) {
  const std::string path = "/tmp/tessorin-tone-" + std::to_string(::getpid()) + ".raw";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const int frames = static_cast<int>(48000 * seconds);
  for (int n = 0; n < frames; ++n) {
    const float value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * n / 48000.0));
    const float frame[2] = {value, value};
    std::fwrite(frame, sizeof frame, 1, file);
  }
  std::fclose(file);
  ASSERT_EQ(run("pacat --playback --raw --format=float32le --rate=48000 --channels=2 --device=" + sink + " " + path +
                " && rm -f " + path + " &"),
            0);
}

std::vector<AudioChunk> chunks_of(const std::vector<AudioEvent>& events) {
  std::vector<AudioChunk> out;
  for (const auto& event : events) {
    if (const auto* chunk = std::get_if<AudioChunk>(&event)) out.push_back(*chunk);
  }
  return out;
}

// The left channel of chunks whose loudest sample passes `threshold`, with the first such chunk's index.
struct Loud {
  std::vector<float> left;
  std::size_t first = 0;
  std::size_t count = 0;
};

Loud loud_part(const std::vector<AudioChunk>& chunks, float threshold) {
  Loud loud;
  bool started = false;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    float peak = 0;
    for (float s : chunks[c].samples) peak = std::max(peak, std::fabs(s));
    if (peak < threshold) {
      if (started) break;
      continue;
    }
    if (!started) loud.first = c;
    started = true;
    ++loud.count;
    for (std::size_t i = 0; i < chunks[c].samples.size(); i += 2) loud.left.push_back(chunks[c].samples[i]);
  }
  return loud;
}

TEST(PulseSystemAudioTest, ToneArrivesAtItsFrequencyAndAmplitudeInTenMillisecondChunksWithoutGaps) {
  SKIP_WITHOUT_SERVER();
  auto sink = std::make_shared<CollectingSink>();
  auto session = start_pulse_system_audio(sink);
  ASSERT_TRUE(session.ok()) << session.error().text();
  play_tone("tessorin_null", 441, 0.5, 1.0);
  auto events = sink->wait_for([](const std::vector<AudioEvent>& so_far) {
    return loud_part(chunks_of(so_far), 0.1f).count >= 80 || so_far.size() > 1000;
  });
  session.value()->stop();

  std::vector<AudioChunk> chunks = chunks_of(events);
  ASSERT_EQ(chunks.size(), events.size()) << "an error reached the sink";
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    ASSERT_EQ(chunks[c].sample_rate, 48000u);
    ASSERT_EQ(chunks[c].channels, 2u);
    ASSERT_EQ(chunks[c].samples.size(), 960u);
    if (c > 0) {
      ASSERT_GT(chunks[c].timestamp_us, chunks[c - 1].timestamp_us);
    }
  }
  Loud loud = loud_part(chunks, 0.1f);
  ASSERT_GE(loud.count, 80u);
  // While the tone plays the chunks follow each other exactly 10 ms apart.
  for (std::size_t c = loud.first + 1; c < loud.first + loud.count; ++c) {
    EXPECT_NEAR(chunks[c].timestamp_us - chunks[c - 1].timestamp_us, 10'000, 0.01) << "chunk " << c;
  }
  // A pure sine obeys x[n+1] = 2cos(w)x[n] - x[n-1] everywhere: a lost, repeated or reordered
  // stretch anywhere inside the tone (chunk seams included) breaks it.
  const double w = 2 * std::numbers::pi * 441 / 48000;
  const std::vector<float>& x = loud.left;
  double worst = 0;
  float peak = 0;
  // Skip the first and last chunk, where the tone starts and stops.
  for (std::size_t n = 480 + 1; n + 480 + 1 < x.size(); ++n) {
    worst = std::max(worst, std::fabs(x[n + 1] - (2 * std::cos(w) * x[n] - x[n - 1])));
    peak = std::max(peak, std::fabs(x[n]));
  }
  EXPECT_LT(worst, 1e-3);
  EXPECT_NEAR(peak, 0.5, 0.01);
  // Zero crossings upwards count the periods: 441 Hz over the stretch.
  int rising = 0;
  for (std::size_t n = 480 + 1; n + 480 < x.size(); ++n) rising += (x[n - 1] < 0 && x[n] >= 0);
  const double seconds = static_cast<double>(x.size() - 960) / 48000;
  EXPECT_NEAR(rising / seconds, 441, 441 * 0.01);
}

// Plays tone bursts into a sink through one playback stream, kept fed with silence in real time
// from before the first burst on (a stream that starts late keeps its backlog for good), and
// notes when each burst is heard: the stream's own latency after the moment it was written.
class BurstPlayer {
 public:
  BurstPlayer(const std::string& sink, std::uint32_t latency_ms) {
    const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32LE, 48000, 2};
    pa_buffer_attr attributes;
    attributes.maxlength = attributes.prebuf = attributes.minreq = attributes.fragsize = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latency_ms * 1000ull, &sample_format));
    int error = 0;
    stream_ = pa_simple_new(nullptr, "tessorin-test", PA_STREAM_PLAYBACK, sink.c_str(), "bursts", &sample_format,
                            nullptr, &attributes, &error);
    if (stream_ == nullptr) why_ = pa_strerror(error);
  }
  ~BurstPlayer() {
    if (stream_ != nullptr) pa_simple_free(stream_);
  }
  const std::string& why_not() const { return why_; }

  void silence(double ms) { write(ms, false); }
  void burst(double ms) {
    int error = 0;
    const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
    const double now = clock::now_us();
    written_us_.push_back(now);
    heard_us_.push_back(now + static_cast<double>(latency));
    write(ms, true);
  }
  const std::vector<double>& heard_us() const { return heard_us_; }
  const std::vector<double>& written_us() const { return written_us_; }

 private:
  // In 5 ms blocks: each write waits for room, which is what keeps the feed in real time.
  void write(double ms, bool tone) {
    constexpr int kBlock = 240;
    std::vector<float> block(kBlock * 2);
    for (int done = 0; done < static_cast<int>(48 * ms); done += kBlock) {
      for (int n = 0; n < kBlock; ++n) {
        // A cosine: full amplitude from the first sample, so the onset is exact to the sample.
        const float value =
            tone ? static_cast<float>(0.5 * std::cos(2 * std::numbers::pi * 1000 * (done + n) / 48000.0)) : 0.0f;
        block[2 * n] = block[2 * n + 1] = value;
      }
      int error = 0;
      ASSERT_EQ(pa_simple_write(stream_, block.data(), block.size() * sizeof(float), &error), 0) << pa_strerror(error);
    }
  }

  pa_simple* stream_ = nullptr;
  std::string why_;
  std::vector<double> heard_us_;

 public:
  std::vector<double> written_us_;
};

// Where on the clock the recording's loud stretches begin, after at least `quiet_us` of quiet.
std::vector<double> onsets_us(const std::vector<AudioChunk>& chunks, float threshold, double quiet_us,
                              double after_us) {
  std::vector<double> onsets;
  double last_loud = -1e18;
  for (const auto& chunk : chunks) {
    for (std::size_t n = 0; n < chunk.samples.size() / 2; ++n) {
      if (std::fabs(chunk.samples[2 * n]) < threshold) continue;
      const double at = chunk.timestamp_us + 1e6 * static_cast<double>(n) / chunk.sample_rate;
      if (at - last_loud > quiet_us && at > after_us) onsets.push_back(at);
      last_loud = at;
    }
  }
  return onsets;
}

class BurstOnsetTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BurstOnsetTest, EachBurstIsStampedWithinFifteenMillisecondsOfWhenItWasHeard) {
  SKIP_WITHOUT_SERVER();
  auto sink = std::make_shared<CollectingSink>();
  auto session = start_pulse_system_audio(sink);
  ASSERT_TRUE(session.ok()) << session.error().text();
  // An earlier test's tone may still be playing: start once the recording has been quiet for 300 ms.
  sink->wait_for([](const std::vector<AudioEvent>& so_far) {
    const std::vector<AudioChunk> chunks = chunks_of(so_far);
    if (chunks.size() != so_far.size()) return true;
    if (chunks.size() < 30) return false;
    return std::all_of(chunks.end() - 30, chunks.end(), [](const AudioChunk& chunk) {
      return std::all_of(chunk.samples.begin(), chunk.samples.end(), [](float s) { return std::fabs(s) < 0.01f; });
    });
  });
  const double connected_at = clock::now_us();
  BurstPlayer player("tessorin_null", GetParam());
  ASSERT_TRUE(player.why_not().empty()) << player.why_not();
  constexpr int kBursts = 6;
  player.silence(300);
  for (int b = 0; b < kBursts; ++b) {
    player.burst(40);
    player.silence(200);
  }
  auto events = sink->wait_for([&](const std::vector<AudioEvent>& so_far) {
    const std::vector<AudioChunk> chunks = chunks_of(so_far);
    return chunks.size() != so_far.size() || (onsets_us(chunks, 0.25f, 100'000, connected_at).size() >= kBursts &&
                                              chunks.back().timestamp_us > player.heard_us().back() + 100'000);
  });
  session.value()->stop();

  const std::vector<double> onsets = onsets_us(chunks_of(events), 0.25f, 100'000, connected_at);
  ASSERT_EQ(onsets.size(), static_cast<std::size_t>(kBursts))
      << ::testing::PrintToString(onsets) << " heard at " << ::testing::PrintToString(player.heard_us());
  for (int b = 0; b < kBursts; ++b) {
    const double off_ms = (onsets[b] - player.heard_us()[b]) / 1000;
    std::printf("burst %d with %u ms playback latency: stamped %+.1f ms from when it was heard, %+.1f from written\n",
                b, GetParam(), off_ms, (onsets[b] - player.written_us()[b]) / 1000);
    EXPECT_NEAR(off_ms, 0, 15) << "burst " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(PulseSystemAudioTest, BurstOnsetTest, ::testing::Values(10u, 50u),
                         [](const auto& info) { return std::to_string(info.param) + "msPlayback"; });

std::size_t loud_chunks(const std::vector<AudioEvent>& events, float threshold) {
  std::size_t count = 0;
  for (const auto& chunk : chunks_of(events)) {
    float peak = 0;
    for (float s : chunk.samples) peak = std::max(peak, std::fabs(s));
    count += peak >= threshold;
  }
  return count;
}

// The module index pactl prints for a module it loaded, or -1.
int load_module(const std::string& arguments) {
  std::FILE* out = ::popen(("pactl load-module " + arguments + " 2>/dev/null").c_str(), "r");
  if (out == nullptr) return -1;
  int index = -1;
  if (std::fscanf(out, "%d", &index) != 1) index = -1;
  ::pclose(out);
  return index;
}

TEST(PulseSystemAudioTest, FollowsTheDefaultSinkToANewOneAndBackWhenThatOneGoesAway) {
  SKIP_WITHOUT_SERVER();
  auto sink = std::make_shared<CollectingSink>();
  auto session = start_pulse_system_audio(sink);
  ASSERT_TRUE(session.ok()) << session.error().text();
  const int second = load_module("module-null-sink sink_name=tessorin_second rate=48000 channels=2");
  ASSERT_GE(second, 0);
  ASSERT_EQ(run("pactl set-default-sink tessorin_second"), 0);
  // Played into the new default only, so it can reach the recording only if the session moved.
  play_tone("tessorin_second", 441, 0.5, 0.6);
  sink->wait_for([](const std::vector<AudioEvent>& so_far) { return loud_chunks(so_far, 0.1f) >= 40; });
  // Removing the default makes the server choose the first sink again; the recording goes along.
  ASSERT_EQ(run("pactl unload-module " + std::to_string(second)), 0);
  play_tone("tessorin_null", 441, 0.5, 0.6);
  auto events = sink->wait_for([](const std::vector<AudioEvent>& so_far) {
    return loud_chunks(so_far, 0.1f) >= 80 || (!so_far.empty() && std::holds_alternative<CodedError>(so_far.back()));
  });
  session.value()->stop();
  ASSERT_FALSE(events.empty());
  if (const auto* error = std::get_if<CodedError>(&events.back())) FAIL() << error->text();
  EXPECT_GE(loud_chunks(events, 0.1f), 80u);
}

// Leaves the server without its protocol module: run it last, on a server of its own.
TEST(PulseSystemAudioServerGoneTest, ServerThatGoesAwayEndsTheRecordingWithSourceLost) {
  SKIP_WITHOUT_SERVER();
  auto sink = std::make_shared<CollectingSink>();
  auto session = start_pulse_system_audio(sink);
  ASSERT_TRUE(session.ok()) << session.error().text();
  ASSERT_EQ(run("pactl unload-module module-native-protocol-unix"), 0);
  auto events = sink->wait_for([](const std::vector<AudioEvent>& so_far) {
    return !so_far.empty() && std::holds_alternative<CodedError>(so_far.back());
  });
  ASSERT_FALSE(events.empty());
  const auto* error = std::get_if<CodedError>(&events.back());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, ErrorCode::SourceLost);
  EXPECT_EQ(error->message, "Recording stopped: the sound server went away.");
  session.value()->stop();
}

TEST(PulseSystemAudioNoServerTest, MissingServerIsNotAvailableAtOnce) {
  const char* before = std::getenv("PULSE_SERVER");
  const std::string saved = before != nullptr ? before : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/tessorin/native", 1);
  auto sink = std::make_shared<CollectingSink>();
  const auto started_at = std::chrono::steady_clock::now();
  auto session = start_pulse_system_audio(sink);
  const auto took = std::chrono::steady_clock::now() - started_at;
  if (before != nullptr) {
    ::setenv("PULSE_SERVER", saved.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  ASSERT_FALSE(session.ok());
  EXPECT_EQ(session.error().code, ErrorCode::NotAvailable);
  EXPECT_EQ(session.error().message.rfind("No sound server is reachable (", 0), 0u) << session.error().message;
  EXPECT_NE(session.error().message.find("set PULSE_SERVER"), std::string::npos);
  // "At once": far below the start limit that guards against a hanging server.
  EXPECT_LT(took, 4s);
  EXPECT_TRUE(sink->wait_for([](const auto&) { return true; }, 0s).empty());
}

}  // namespace
}  // namespace tessorin::capture::linux_backend::pulse
