#include "mock_capture_backend.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>

#include "clock.hpp"
#include "draw_budget.hpp"
#include "mock_picture.hpp"
#include "mock_tone.hpp"
#include "pixels.hpp"
#include "session_thread.hpp"

namespace tessorin::capture::mock {
namespace {

constexpr const char* kScreenThreadName = "tessorin-mock-screen";
constexpr const char* kAudioThreadName = "tessorin-mock-audio";
constexpr std::uint32_t kThumbnailFrameRate = 30;

std::vector<Source> mock_sources() {
  return {
      {"mock-display-1", "Built-in display", SourceKind::Display, 0, 0, 1920, 1080, 1.0, true},
      {"mock-display-2", "Studio display", SourceKind::Display, 1920, 0, 1920, 1080, 2.0, false},
      {"mock-window-1", "Figma", SourceKind::Window, 160, 120, 1280, 800, 1.0, false},
      {"mock-window-2", "Terminal", SourceKind::Window, 400, 300, 960, 600, 1.0, false},
  };
}

Result<Source, CodedError> resolve_source(const std::string& source_id) {
  for (Source& source : mock_sources()) {
    if (source.id == source_id) return std::move(source);
  }
  return CodedError{ErrorCode::SourceNotFound, "There is no display or window called " + source_id + "."};
}

void wait_latency(const Latency& latency) {
  if (latency.is_zero()) return;
  std::this_thread::sleep_for(std::chrono::seconds(static_cast<std::chrono::seconds::rep>(latency.seconds)));
  std::this_thread::sleep_for(std::chrono::nanoseconds(latency.nanoseconds));
}

// points × scale rounded half away from zero, clamped to the unsigned 32-bit range.
std::uint32_t points_to_pixels(std::uint32_t points, double scale) {
  const double pixels = std::round(static_cast<double>(points) * scale);
  if (!(pixels > 0.0)) return 0;
  if (pixels >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(pixels);
}

// Sleeps until the clock reaches deadline_us, testing the stop signal before every look at the
// clock; a stop ends the sleep at once. Returns the clock reading that reached the deadline, or
// nothing when the session was stopped.
std::optional<double> wait_until(double deadline_us, StopSignal& stop) {
  for (;;) {
    if (stop.requested()) return std::nullopt;
    const double now = clock::now_us();
    if (now >= deadline_us) return now;
    const auto remaining_ns = static_cast<std::int64_t>(std::ceil((deadline_us - now) * 1000.0));
    stop.sleep_for(std::chrono::nanoseconds(remaining_ns));
  }
}

struct VideoThreadParams {
  std::optional<double> lose_after_us;
  std::string source_name;
  std::shared_ptr<ScreenEventSink> sink;
  std::shared_ptr<const std::atomic<bool>> window_visible;
  std::uint32_t fps = 1;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SourceKind kind = SourceKind::Display;
  PixelFormat format = PixelFormat::Bgra;
};

// The frame of number n in the session's format, or nothing when memory ran out.
std::optional<ByteBuffer> render_frame(const VideoThreadParams& params, std::uint32_t n) {
  const bool window_visible = params.kind == SourceKind::Display && params.window_visible->load();
  if (params.format == PixelFormat::Nv12) {
    // Drawn by row pairs straight into NV12: the same bytes as converting the BGRA picture.
    return draw_mock_picture_nv12(params.width, params.height, params.kind, n, params.fps, window_visible);
  }
  return draw_mock_picture(params.width, params.height, params.kind, n, params.fps, window_visible);
}

// Frames on a fixed schedule from the thread's start; a thread that falls behind serves every
// missed deadline at once, each with its own scheduled time. A deadline whose frame the sink
// would drop is passed over without drawing, and drawing waits its turn in the process's budget.
// Taking params by value lets the sink go as soon as the thread ends.
void run_video_thread(VideoThreadParams params, StopSignal& stop) {
  const double start = clock::now_us();
  const double interval = 1'000'000.0 / static_cast<double>(params.fps);
  for (std::uint32_t n = 0;; ++n) {
    const double offset = static_cast<double>(n) * interval;
    const double deadline = offset + start;
    const std::optional<double> now = wait_until(deadline, stop);
    if (!now) return;
    if (params.lose_after_us && *now - start >= *params.lose_after_us) {
      params.sink->deliver(CodedError{ErrorCode::SourceLost, params.source_name + " was disconnected."});
      return;
    }
    // A frame the sink would drop is not drawn: under load that is most of them.
    if (!params.sink->accepts_frame()) continue;
    std::optional<ByteBuffer> pixels;
    {
      DrawSlot slot(DrawBudget::for_process(), stop);
      if (!slot) return;
      pixels = render_frame(params, n);
    }
    if (!pixels) {
      params.sink->deliver(CodedError{ErrorCode::Failed, "could not allocate a frame"});
      return;
    }
    params.sink->deliver(Frame{std::move(*pixels), deadline, params.width, params.height, n, params.format});
  }
}

// One chunk per 10 ms, each emitted once its 10 ms have passed.
void run_audio_thread(std::shared_ptr<AudioEventSink> sink, StopSignal& stop) {
  const double start = clock::now_us();
  for (std::uint64_t chunk = 0;; ++chunk) {
    const double timestamp = tone_chunk_timestamp(chunk, start);
    if (!wait_until(timestamp + kToneChunkDurationUs, stop)) return;
    sink->deliver(AudioChunk{tone_chunk_samples(chunk), timestamp, kToneSampleRate, kToneChannels});
  }
}

class MockScreenSession final : public CaptureSession {
 public:
  MockScreenSession(SessionThread thread, Latency latency) : thread_(std::move(thread)), latency_(latency) {}
  void stop() override {
    thread_.stop();
    wait_latency(latency_);
  }

 private:
  SessionThread thread_;
  const Latency latency_;
};

class MockAudioSession final : public CaptureSession {
 public:
  explicit MockAudioSession(SessionThread thread) : thread_(std::move(thread)) {}

  void stop() override { thread_.stop(); }

 private:
  SessionThread thread_;
};

CodedError thread_failure(const std::string& description) {
  return CodedError{ErrorCode::Failed, "could not start a capture thread: " + description};
}

}  // namespace

MockCaptureBackend::MockCaptureBackend(MockSettings settings)
    : settings_(settings), window_visible_(std::make_shared<std::atomic<bool>>(false)) {}

std::string_view MockCaptureBackend::name() const { return "mock"; }

Result<std::vector<Source>, CodedError> MockCaptureBackend::list_sources() {
  wait_latency(settings_.latency);
  return mock_sources();
}

Result<Frame, CodedError> MockCaptureBackend::thumbnail(const std::string& source_id, std::uint32_t max_width,
                                                        std::uint32_t max_height) {
  wait_latency(settings_.latency);
  wait_latency(settings_.latency);
  Result<Source, CodedError> source = resolve_source(source_id);
  if (!source) return std::move(source).error();
  // Thumbnails are sized in points; the scale is not applied.
  const FrameSize size = fit_size(source.value().width, source.value().height, max_width, max_height);
  const bool window_visible = source.value().kind == SourceKind::Display && window_visible_->load();
  std::optional<ByteBuffer> picture =
      draw_mock_picture(size.width, size.height, source.value().kind, 0, kThumbnailFrameRate, window_visible);
  if (!picture) return CodedError{ErrorCode::Failed, "could not allocate a thumbnail"};
  return Frame{std::move(*picture), clock::now_us(), size.width, size.height, 0, PixelFormat::Bgra};
}

Result<std::unique_ptr<CaptureSession>, CodedError> MockCaptureBackend::start_screen(
    const std::string& source_id, const ScreenOptions& options, std::shared_ptr<ScreenEventSink> sink) {
  if (settings_.permission != PermissionStatus::Granted) {
    return CodedError{ErrorCode::PermissionDenied, "Screen recording is not allowed."};
  }
  wait_latency(settings_.latency);
  Result<Source, CodedError> resolved = resolve_source(source_id);
  if (!resolved) return std::move(resolved).error();
  Source& source = resolved.value();

  const FrameSize size = fit_size(points_to_pixels(source.width, source.scale),
                                  points_to_pixels(source.height, source.scale), options.max_width, options.max_height);
  VideoThreadParams params;
  if (settings_.lose_after_ms) params.lose_after_us = static_cast<double>(*settings_.lose_after_ms) * 1000.0;
  params.source_name = std::move(source.name);
  params.sink = std::move(sink);
  params.window_visible = window_visible_;
  params.fps = clamp_frame_rate(options.fps);
  params.width = size.width;
  params.height = size.height;
  params.kind = source.kind;
  params.format = options.format;

  // On failure the body, and with it the sink, is dropped here.
  Result<SessionThread, std::string> thread = SessionThread::start(
      kScreenThreadName,
      [params = std::move(params)](StopSignal& stop) mutable { run_video_thread(std::move(params), stop); });
  if (!thread) return thread_failure(thread.error());
  return std::unique_ptr<CaptureSession>(
      std::make_unique<MockScreenSession>(std::move(thread).value(), settings_.latency));
}

Result<std::unique_ptr<CaptureSession>, CodedError> MockCaptureBackend::start_system_audio(
    std::shared_ptr<AudioEventSink> sink) {
  Result<SessionThread, std::string> thread = SessionThread::start(
      kAudioThreadName,
      [sink = std::move(sink)](StopSignal& stop) mutable { run_audio_thread(std::move(sink), stop); });
  if (!thread) return thread_failure(thread.error());
  return std::unique_ptr<CaptureSession>(std::make_unique<MockAudioSession>(std::move(thread).value()));
}

void MockCaptureBackend::exclude_window(std::uint64_t window_id) { update_exclusions(window_id, true); }

void MockCaptureBackend::include_window(std::uint64_t window_id) { update_exclusions(window_id, false); }

std::vector<std::uint64_t> MockCaptureBackend::excluded_windows() const {
  MutexLock lock(excluded_mutex_);
  return {excluded_ids_.begin(), excluded_ids_.end()};
}

void MockCaptureBackend::update_exclusions(std::uint64_t window_id, bool exclude) {
  MutexLock excluded_lock(excluded_mutex_);
  MutexLock mentioned_lock(mentioned_mutex_);
  mentioned_ids_.insert(window_id);
  if (exclude) {
    excluded_ids_.insert(window_id);
  } else {
    excluded_ids_.erase(window_id);
  }
  // Visible while some window that was ever mentioned is not excluded now.
  const bool visible =
      std::any_of(mentioned_ids_.begin(), mentioned_ids_.end(),
                  [this](std::uint64_t id) REQUIRES(excluded_mutex_) { return !excluded_ids_.contains(id); });
  window_visible_->store(visible);
}

PermissionStatus MockCaptureBackend::permission_status() { return settings_.permission; }

PermissionStatus MockCaptureBackend::request_permission() { return settings_.permission; }

std::unique_ptr<CaptureBackend> make_mock_capture_backend() {
  return std::make_unique<MockCaptureBackend>(read_mock_settings_from_environment());
}

}  // namespace tessorin::capture::mock
