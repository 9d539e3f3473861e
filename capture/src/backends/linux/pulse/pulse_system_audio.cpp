#include "backends/linux/pulse/pulse_system_audio.hpp"

#include <string>
#include <utility>

#include "backends/linux/audio_chunker.hpp"
#include "backends/linux/pulse/pulse_api.hpp"
#include "backends/linux/pulse/pulse_loop_lock.hpp"
#include "clock.hpp"

namespace tessorin::capture::linux_backend::pulse {

namespace {

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFramesPerChunk = kSampleRate / 100;  // 10 ms
constexpr std::size_t kBytesPerFrame = sizeof(float) * kChannels;
// Connecting, asking for the default sink and opening its monitor: each answers within a round
// trip on a working server. The limit only guards against a server that accepts and then hangs.
constexpr pa_usec_t kStartLimitUs = 5'000'000;
// Timing information older than this is not used: the stream's latency extrapolated from it may
// be far off. libpulse refreshes it every second or so; the first read after each refresh uses it.
constexpr pa_usec_t kFreshTimingUs = 50'000;
// Smaller corrections are not worth a step in the stamps.
constexpr double kLatencyStepUs = 5'000;
constexpr const char* kLoopThreadName = "tessorin-pulse";

CodedError not_available(std::string message) { return {ErrorCode::NotAvailable, std::move(message)}; }

CodedError no_server(const std::string& why) {
  return not_available("No sound server is reachable (" + why +
                       "). Start PulseAudio or PipeWire's pulse service, or set PULSE_SERVER to one.");
}

// One system-audio recording on its own threaded main loop. Its state lives under the loop's
// lock: libpulse runs the callbacks on the loop thread with the lock held, and start() and stop()
// take it before they touch the context or the stream.
class PulseSession final : public CaptureSession {
 public:
  PulseSession(const PulseApi& pa, std::shared_ptr<AudioEventSink> sink)
      : pa_(pa),
        lock_(pa),
        sink_(std::move(sink)),
        chunker_(kSampleRate, kChannels, kFramesPerChunk,
                 [this](AudioChunk chunk) { sink_->deliver(AudioEvent{std::move(chunk)}); }) {}

  ~PulseSession() override { stop(); }

  Result<Done, CodedError> start();
  void stop() override;

 private:
  enum class Phase { Connecting, Ready, Failed, TimedOut };

  static void on_context_state(pa_context* context, void* self);
  static void on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  static void on_stream_state(pa_stream* stream, void* self);
  static void on_stream_read(pa_stream* stream, std::size_t bytes, void* self);
  static void on_start_limit(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

  // Waits until `done()` or the start limit passes; false when the limit passed.
  template <typename Done>
  bool wait_until(Done done) REQUIRES(lock_);
  Result<Done, CodedError> await_server_and_monitor() REQUIRES(lock_);
  std::string server_error() const REQUIRES(lock_);
  // Creates the monitor stream of `sink_name` and asks the server to start it, without waiting.
  Result<Done, CodedError> connect_monitor(const std::string& sink_name) REQUIRES(lock_);
  Result<Done, CodedError> open_first_monitor() REQUIRES(lock_);
  double latency_us(pa_stream* stream) REQUIRES(lock_);
  void read_available(pa_stream* stream) REQUIRES(lock_);
  void close_stream() REQUIRES(lock_);
  void end_with(CodedError error) REQUIRES(lock_);

  const PulseApi& pa_;
  PulseLoopLock lock_;
  std::shared_ptr<AudioEventSink> sink_;
  AudioChunker chunker_ GUARDED_BY(lock_);
  pa_context* context_ GUARDED_BY(lock_) = nullptr;
  pa_stream* stream_ GUARDED_BY(lock_) = nullptr;
  pa_time_event* start_limit_ GUARDED_BY(lock_) = nullptr;
  Phase phase_ GUARDED_BY(lock_) = Phase::Connecting;
  bool timed_out_ GUARDED_BY(lock_) = false;
  bool server_info_arrived_ GUARDED_BY(lock_) = false;
  std::string default_sink_ GUARDED_BY(lock_);
  std::string recorded_sink_ GUARDED_BY(lock_);
  bool running_ GUARDED_BY(lock_) = false;  // start() succeeded: failures from now on reach the sink
  bool stream_failed_ GUARDED_BY(lock_) = false;
  bool ended_ GUARDED_BY(lock_) = false;
  double latency_us_ GUARDED_BY(lock_) = 0;
  bool latency_known_ GUARDED_BY(lock_) = false;
  bool stopped_ = false;  // the host's own: start() and stop() run on the host's thread
};

std::string PulseSession::server_error() const { return pa_.pa_strerror(pa_.pa_context_errno(context_)); }

template <typename Done>
bool PulseSession::wait_until(Done done) {
  while (!done()) {
    if (timed_out_) return false;
    lock_.wait();
  }
  return true;
}

Result<Done, CodedError> PulseSession::start() {
  pa_threaded_mainloop* loop = pa_.pa_threaded_mainloop_new();
  if (loop == nullptr) return CodedError{ErrorCode::Failed, "Couldn't create the sound server's main loop."};
  lock_.attach(loop);
  pa_.pa_threaded_mainloop_set_name(loop, kLoopThreadName);
  if (pa_.pa_threaded_mainloop_start(loop) < 0) {
    return CodedError{ErrorCode::Failed, "Couldn't start the sound server thread."};
  }
  PulseLoopGuard guard(lock_);
  Result<Done, CodedError> outcome = await_server_and_monitor();
  running_ = outcome.ok();
  if (start_limit_ != nullptr) {
    pa_mainloop_api* api = pa_.pa_threaded_mainloop_get_api(loop);
    api->time_free(start_limit_);
    start_limit_ = nullptr;
  }
  return outcome;
}

Result<Done, CodedError> PulseSession::await_server_and_monitor() {
  pa_mainloop_api* api = pa_.pa_threaded_mainloop_get_api(lock_.loop());
  context_ = pa_.pa_context_new(api, "Tessorin");
  if (context_ == nullptr) return CodedError{ErrorCode::Failed, "Couldn't create a sound server context."};
  pa_.pa_context_set_state_callback(context_, &PulseSession::on_context_state, this);
  // Never spawn a server of our own: a desktop without one has no system audio to record.
  if (pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return no_server(server_error());
  }
  struct timeval limit;
  pa_.pa_timeval_add(pa_.pa_gettimeofday(&limit), kStartLimitUs);
  start_limit_ = api->time_new(api, &limit, &PulseSession::on_start_limit, this);

  if (!wait_until([&]() REQUIRES(lock_) { return phase_ != Phase::Connecting; }) || phase_ != Phase::Ready) {
    return no_server(timed_out_ ? "it did not answer" : server_error());
  }
  pa_.pa_context_set_subscribe_callback(context_, &PulseSession::on_subscription, this);
  if (pa_operation* op = pa_.pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
    pa_.pa_operation_unref(op);
  }
  if (pa_operation* op = pa_.pa_context_get_server_info(context_, &PulseSession::on_server_info, this)) {
    pa_.pa_operation_unref(op);
  }
  if (!wait_until([&]() REQUIRES(lock_) { return server_info_arrived_ || phase_ != Phase::Ready; }) ||
      !server_info_arrived_) {
    return CodedError{ErrorCode::Failed, "The sound server didn't say which output is the default."};
  }
  if (default_sink_.empty()) return not_available("The sound server has no output device to record from.");
  return open_first_monitor();
}

Result<Done, CodedError> PulseSession::connect_monitor(const std::string& sink_name) {
  close_stream();
  const std::string monitor = sink_name + ".monitor";
  const pa_sample_spec sample_format{PA_SAMPLE_FLOAT32NE, kSampleRate, kChannels};
  stream_ = pa_.pa_stream_new(context_, "System audio", &sample_format, nullptr);
  if (stream_ == nullptr)
    return CodedError{ErrorCode::Failed, "Couldn't record from " + monitor + ": " + server_error()};
  pa_.pa_stream_set_state_callback(stream_, &PulseSession::on_stream_state, this);
  pa_.pa_stream_set_read_callback(stream_, &PulseSession::on_stream_read, this);
  // Ask the server to hand data over every 10 ms rather than in its default, larger fragments.
  pa_buffer_attr attributes;
  attributes.maxlength = attributes.tlength = attributes.prebuf = attributes.minreq = static_cast<std::uint32_t>(-1);
  attributes.fragsize = kFramesPerChunk * kBytesPerFrame;
  // Following the default sink is ours to do; the server must not move the stream elsewhere. The
  // timing flags keep the stream's latency known between reads, without a request per read; it
  // need not only grow, since the chunker keeps the stamps in order.
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE | PA_STREAM_INTERPOLATE_TIMING |
                                     PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NOT_MONOTONIC);
  recorded_sink_ = sink_name;
  stream_failed_ = false;
  if (pa_.pa_stream_connect_record(stream_, monitor.c_str(), &attributes, flags) < 0) {
    return CodedError{ErrorCode::Failed, "Couldn't record from " + monitor + ": " + server_error()};
  }
  return Done{};
}

Result<Done, CodedError> PulseSession::open_first_monitor() {
  TESSORIN_TRY(connected, connect_monitor(default_sink_));
  (void)connected;
  // Ready needs one round trip, not data: an idle sink's monitor may stay silent for a while.
  pa_stream* opened = stream_;
  auto state = [&] { return pa_.pa_stream_get_state(opened); };
  if (!wait_until([&]() REQUIRES(lock_) { return state() != PA_STREAM_CREATING || phase_ != Phase::Ready; }) ||
      state() != PA_STREAM_READY) {
    return CodedError{ErrorCode::Failed, "Couldn't record from " + default_sink_ + ".monitor: " + server_error()};
  }
  return Done{};
}

void PulseSession::close_stream() {
  if (stream_ == nullptr) return;
  pa_.pa_stream_set_state_callback(stream_, nullptr, nullptr);
  pa_.pa_stream_set_read_callback(stream_, nullptr, nullptr);
  pa_.pa_stream_disconnect(stream_);
  pa_.pa_stream_unref(stream_);
  stream_ = nullptr;
}

void PulseSession::end_with(CodedError error) {
  if (ended_) return;
  ended_ = true;
  close_stream();
  sink_->deliver(AudioEvent{std::move(error)});
}

void PulseSession::stop() {
  if (stopped_ || lock_.loop() == nullptr) {
    stopped_ = true;
    return;
  }
  stopped_ = true;
  {
    PulseLoopGuard guard(lock_);
    ended_ = true;  // what the teardown causes is not news for the host
    close_stream();
    if (context_ != nullptr) {
      pa_.pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_.pa_context_set_subscribe_callback(context_, nullptr, nullptr);
      pa_.pa_context_disconnect(context_);
    }
  }
  // After this the loop thread has ended: no callback runs again.
  pa_.pa_threaded_mainloop_stop(lock_.loop());
  {
    PulseLoopGuard guard(lock_);
    if (context_ != nullptr) pa_.pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_.pa_threaded_mainloop_free(lock_.loop());
  lock_.attach(nullptr);
}

void PulseSession::on_context_state(pa_context* context, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  switch (self->pa_.pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
      self->phase_ = Phase::Ready;
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      if (self->running_) {
        self->end_with({ErrorCode::SourceLost, "Recording stopped: the sound server went away."});
      }
      self->phase_ = Phase::Failed;
      break;
    default:
      break;
  }
  self->lock_.signal();
}

void PulseSession::on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
                                   void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  // A change of the server's settings may be a new default sink; ask which one it is now.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER || self->ended_) return;
  if (pa_operation* op = self->pa_.pa_context_get_server_info(context, &PulseSession::on_server_info, self)) {
    self->pa_.pa_operation_unref(op);
  }
}

void PulseSession::on_server_info(pa_context*, const pa_server_info* info, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  self->default_sink_ = (info != nullptr && info->default_sink_name != nullptr) ? info->default_sink_name : "";
  self->server_info_arrived_ = true;
  self->lock_.signal();
  // Once recording runs (start() opens the first monitor itself), follow the default sink; a
  // stream that failed while its sink is still the default is the end of the recording.
  if (!self->running_ || self->ended_) return;
  if (self->default_sink_ == self->recorded_sink_ || self->default_sink_.empty()) {
    if (self->stream_failed_) {
      self->end_with({ErrorCode::SourceLost,
                      "Recording stopped: the sound server stopped recording from " + self->recorded_sink_ + "."});
    }
    return;
  }
  auto followed = self->connect_monitor(self->default_sink_);
  if (!followed) self->end_with({ErrorCode::SourceLost, "Recording stopped: " + followed.error().message});
}

void PulseSession::on_stream_state(pa_stream* stream, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  const pa_stream_state_t state = self->pa_.pa_stream_get_state(stream);
  self->lock_.signal();
  // A sink that goes away fails its monitor stream; when it was the default, the server names a
  // new one. Ask which sink is the default now before deciding whether this is the end.
  if (state == PA_STREAM_FAILED && stream == self->stream_ && self->running_ && !self->ended_ &&
      self->pa_.pa_context_get_state(self->context_) == PA_CONTEXT_READY) {
    self->stream_failed_ = true;
    if (pa_operation* op = self->pa_.pa_context_get_server_info(self->context_, &PulseSession::on_server_info, self)) {
      self->pa_.pa_operation_unref(op);
    }
  }
}

void PulseSession::on_stream_read(pa_stream* stream, std::size_t, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  self->read_available(stream);
}

double PulseSession::latency_us(pa_stream* stream) {
  // The stream's latency is how long ago its first unread frame was heard: the source's buffer
  // and the server's queue, far longer on a hardware source or a busy server than the read
  // callback's own delay. It is taken only from timing information fresh from the server and
  // from after the first data: one from before the source ran (an idle sink's monitor starts
  // late) or an old one extrapolates to nonsense.
  const pa_timing_info* timing = pa_.pa_stream_get_timing_info(stream);
  pa_usec_t latency = 0;
  int negative = 0;
  if (timing == nullptr || timing->write_index <= 0 || pa_.pa_timeval_age(&timing->timestamp) > kFreshTimingUs ||
      pa_.pa_stream_get_latency(stream, &latency, &negative) != 0) {
    return latency_us_;
  }
  latency_us_ = negative != 0 ? 0.0 : static_cast<double>(latency);
  // The first measured latency moves the stamps onto the time line once, if it is worth it;
  // later ones only when they stray beyond the chunker's bound, so stamps stay continuous.
  if (!latency_known_) chunker_.resync_beyond(kLatencyStepUs);
  latency_known_ = true;
  return latency_us_;
}

void PulseSession::read_available(pa_stream* stream) {
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (pa_.pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    const std::size_t frames = bytes / kBytesPerFrame;
    const double ended = clock::now_us() - latency_us(stream) + 1e6 * static_cast<double>(frames) / kSampleRate;
    if (data == nullptr) {
      chunker_.add_silence(frames, ended);
    } else {
      chunker_.add(static_cast<const float*>(data), frames, ended);
    }
    pa_.pa_stream_drop(stream);
  }
}

void PulseSession::on_start_limit(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->lock_.assert_held_by_loop();
  self->timed_out_ = true;
  self->lock_.signal();
}

}  // namespace

Result<std::unique_ptr<CaptureSession>, CodedError> start_pulse_system_audio(std::shared_ptr<AudioEventSink> sink) {
  const auto& pa = pulse_api();
  if (!pa) return pa.error();
  auto session = std::make_unique<PulseSession>(pa.value(), std::move(sink));
  TESSORIN_TRY(started, session->start());
  (void)started;
  return std::unique_ptr<CaptureSession>(std::move(session));
}

}  // namespace tessorin::capture::linux_backend::pulse
