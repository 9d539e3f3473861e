#include "backends/linux/pulse_system_audio.hpp"

#include <string>
#include <utility>

#include "backends/linux/audio_chunker.hpp"
#include "backends/linux/pulse_api.hpp"
#include "clock.hpp"

namespace tessorin::capture::linux_backend {

namespace {

constexpr std::uint32_t kSampleRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint32_t kFramesPerChunk = kSampleRate / 100;  // 10 ms
constexpr std::size_t kBytesPerFrame = sizeof(float) * kChannels;
// Connecting, asking for the default sink and opening its monitor: each answers within a round
// trip on a working server. The limit only guards against a server that accepts and then hangs.
constexpr pa_usec_t kStartLimitUs = 5'000'000;
constexpr const char* kLoopThreadName = "tessorin-pulse";

CodedError not_available(std::string message) { return {ErrorCode::NotAvailable, std::move(message)}; }

CodedError no_server(const std::string& why) {
  return not_available("No sound server is reachable (" + why +
                       "). Start PulseAudio or PipeWire's pulse service, or set PULSE_SERVER to one.");
}

// One system-audio recording on its own threaded main loop. Everything below the loop's lock:
// libpulse runs the callbacks on the loop thread with the lock held, and start() and stop() take
// it before they touch the context or the stream.
class PulseSession final : public CaptureSession {
 public:
  PulseSession(const PulseApi& pa, std::shared_ptr<AudioEventSink> sink)
      : pa_(pa), sink_(std::move(sink)), chunker_(kSampleRate, kChannels, kFramesPerChunk, [this](AudioChunk chunk) {
          sink_->deliver(AudioEvent{std::move(chunk)});
        }) {}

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

  // Waits (lock held) until `done()` or the start limit passes; false when the limit passed.
  template <typename Done>
  bool wait_until(Done done);
  std::string server_error() const;
  // Creates the monitor stream of `sink_name` and asks the server to start it, without waiting.
  Result<Done, CodedError> connect_monitor(const std::string& sink_name);
  Result<Done, CodedError> open_first_monitor();
  void close_stream();
  void end_with(CodedError error);

  const PulseApi& pa_;
  std::shared_ptr<AudioEventSink> sink_;
  AudioChunker chunker_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  pa_time_event* start_limit_ = nullptr;
  Phase phase_ = Phase::Connecting;
  bool timed_out_ = false;
  bool server_info_arrived_ = false;
  std::string default_sink_;
  std::string recorded_sink_;
  bool running_ = false;  // start() succeeded: failures from now on reach the sink
  bool stream_failed_ = false;
  bool ended_ = false;
  bool stopped_ = false;
};

std::string PulseSession::server_error() const { return pa_.pa_strerror(pa_.pa_context_errno(context_)); }

template <typename Done>
bool PulseSession::wait_until(Done done) {
  while (!done()) {
    if (timed_out_) return false;
    pa_.pa_threaded_mainloop_wait(loop_);
  }
  return true;
}

Result<Done, CodedError> PulseSession::start() {
  loop_ = pa_.pa_threaded_mainloop_new();
  if (loop_ == nullptr) return CodedError{ErrorCode::Failed, "Couldn't create the sound server's main loop."};
  pa_mainloop_api* api = pa_.pa_threaded_mainloop_get_api(loop_);
  context_ = pa_.pa_context_new(api, "Tessorin");
  if (context_ == nullptr) return CodedError{ErrorCode::Failed, "Couldn't create a sound server context."};
  pa_.pa_context_set_state_callback(context_, &PulseSession::on_context_state, this);
  // Never spawn a server of our own: a desktop without one has no system audio to record.
  if (pa_.pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return no_server(server_error());
  }
  pa_.pa_threaded_mainloop_set_name(loop_, kLoopThreadName);
  if (pa_.pa_threaded_mainloop_start(loop_) < 0) {
    return CodedError{ErrorCode::Failed, "could not start the sound server thread"};
  }

  pa_.pa_threaded_mainloop_lock(loop_);
  struct timeval limit;
  pa_.pa_timeval_add(pa_.pa_gettimeofday(&limit), kStartLimitUs);
  start_limit_ = api->time_new(api, &limit, &PulseSession::on_start_limit, this);

  Result<Done, CodedError> outcome = Done{};
  if (!wait_until([&] { return phase_ != Phase::Connecting; }) || phase_ != Phase::Ready) {
    outcome = no_server(timed_out_ ? "it did not answer" : server_error());
  } else {
    pa_.pa_context_set_subscribe_callback(context_, &PulseSession::on_subscription, this);
    if (pa_operation* op = pa_.pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr)) {
      pa_.pa_operation_unref(op);
    }
    if (pa_operation* op = pa_.pa_context_get_server_info(context_, &PulseSession::on_server_info, this)) {
      pa_.pa_operation_unref(op);
    }
    if (!wait_until([&] { return server_info_arrived_ || phase_ != Phase::Ready; }) || !server_info_arrived_) {
      outcome = CodedError{ErrorCode::Failed, "The sound server didn't say which output is the default."};
    } else if (default_sink_.empty()) {
      outcome = not_available("The sound server has no output device to record from.");
    } else {
      outcome = open_first_monitor();
    }
  }
  running_ = outcome.ok();
  if (start_limit_ != nullptr) {
    api->time_free(start_limit_);
    start_limit_ = nullptr;
  }
  pa_.pa_threaded_mainloop_unlock(loop_);
  return outcome;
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
  // Following the default sink is ours to do; the server must not move the stream elsewhere.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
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
  if (!wait_until([&] { return state() != PA_STREAM_CREATING || phase_ != Phase::Ready; }) ||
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
  if (stopped_ || loop_ == nullptr) {
    stopped_ = true;
    return;
  }
  stopped_ = true;
  pa_.pa_threaded_mainloop_lock(loop_);
  ended_ = true;  // what the teardown causes is not news for the host
  close_stream();
  if (context_ != nullptr) {
    pa_.pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_.pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_.pa_context_disconnect(context_);
  }
  pa_.pa_threaded_mainloop_unlock(loop_);
  // After this the loop thread has ended: no callback runs again.
  pa_.pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) pa_.pa_context_unref(context_);
  context_ = nullptr;
  pa_.pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

void PulseSession::on_context_state(pa_context* context, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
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
  self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
}

void PulseSession::on_subscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t,
                                   void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  // A change of the server's settings may be a new default sink; ask which one it is now.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER || self->ended_) return;
  if (pa_operation* op = self->pa_.pa_context_get_server_info(context, &PulseSession::on_server_info, self)) {
    self->pa_.pa_operation_unref(op);
  }
}

void PulseSession::on_server_info(pa_context*, const pa_server_info* info, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->default_sink_ = (info != nullptr && info->default_sink_name != nullptr) ? info->default_sink_name : "";
  self->server_info_arrived_ = true;
  self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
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
  const pa_stream_state_t state = self->pa_.pa_stream_get_state(stream);
  self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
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
  const void* data = nullptr;
  std::size_t bytes = 0;
  while (self->pa_.pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
    const double now = clock::now_us();
    const std::size_t frames = bytes / kBytesPerFrame;
    if (data == nullptr) {
      self->chunker_.add_silence(frames, now);
    } else {
      self->chunker_.add(static_cast<const float*>(data), frames, now);
    }
    self->pa_.pa_stream_drop(stream);
  }
}

void PulseSession::on_start_limit(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self_pointer) {
  auto* self = static_cast<PulseSession*>(self_pointer);
  self->timed_out_ = true;
  self->pa_.pa_threaded_mainloop_signal(self->loop_, 0);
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

}  // namespace tessorin::capture::linux_backend
