#include "backends/linux/pipewire/portal_session.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "backends/linux/pipewire/delivery_gate.hpp"
#include "backends/linux/pipewire/pipewire_stream.hpp"
#include "backends/linux/pipewire/screencast_portal.hpp"
#include "backends/linux/pipewire/wakeup.hpp"
#include "clock.hpp"
#include "session_thread.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kThreadName = "tessorin-portal";
// A producer agrees a format within a few round trips; one that offers none this backend reads
// (DMA-BUF alone) never does.
constexpr std::chrono::seconds kFormatLimit{3};
// A stream pauses on its way through a renegotiation (a resized window); paused longer, its
// producer has stopped.
constexpr double kPauseLimitUs = 1'000'000;
// Nothing to wait for: the thread still looks round this often.
constexpr std::chrono::seconds kIdleLook{1};
// The start waits this long for the portal's first calls, each bounded on its own.
constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kStopLimit{5};

CodedError lost(const std::string& why) { return {ErrorCode::SourceLost, "Recording stopped: " + why}; }

// The start's outcome, handed from the session's thread to the caller of start.
class StartOutcome {
 public:
  void report(Result<Done, CodedError> outcome) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    outcome_.emplace(std::move(outcome));
    changed_.notify_all();
  }
  Result<Done, CodedError> wait() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    if (!changed_.wait_for(mutex_, kStartLimit, [this]() REQUIRES(mutex_) { return outcome_.has_value(); })) {
      return CodedError{ErrorCode::Failed, "The screen-sharing portal did not answer in time."};
    }
    return *outcome_;
  }

 private:
  Mutex mutex_;
  CondVar changed_;
  std::optional<Result<Done, CodedError>> outcome_ GUARDED_BY(mutex_);
};

// Everything the session's thread does, from the portal's first call to the stream's end.
class PortalRun {
 public:
  PortalRun(PortalKind kind, const ScreenOptions& options, std::shared_ptr<DeliveryGate> gate,
            std::shared_ptr<ChoiceMemory> memory, std::shared_ptr<const Wakeup> wakeup,
            std::shared_ptr<StartOutcome> start)
      : kind_(kind),
        options_(options),
        gate_(std::move(gate)),
        memory_(std::move(memory)),
        wakeup_(std::move(wakeup)),
        start_(std::move(start)) {}

  void run(StopSignal& stop) {
    Result<std::unique_ptr<ScreenCastPortal>, CodedError> opened = prepare();
    if (!opened) {
      start_->report(std::move(opened).error());
      return;
    }
    std::unique_ptr<ScreenCastPortal> portal = std::move(opened).value();
    start_->report(Done{});
    std::optional<CodedError> ending = stream(*portal, stop);
    if (ending && !stop.requested()) gate_->end_with(std::move(*ending));
    // Closed by its own connection too, which goes with `portal`; said first, so the portal
    // closes its dialog at once.
    portal->close();
  }

 private:
  // The portal session with its source type chosen.
  Result<std::unique_ptr<ScreenCastPortal>, CodedError> prepare() {
    TESSORIN_TRY(portal, ScreenCastPortal::open());
    TESSORIN_TRY(features, portal->features());
    if ((features.source_types & source_type_bit(kind_)) == 0) {
      return CodedError{ErrorCode::NotAvailable,
                        kind_ == PortalKind::Window
                            ? "This desktop's screen-sharing portal cannot share single windows."
                            : "This desktop's screen-sharing portal cannot share screens."};
    }
    TESSORIN_TRY(created, portal->create_session());
    (void)created;
    SourceRequest request{kind_, options_.show_cursor, memory_->restore_token(kind_)};
    Result<Done, CodedError> selected = portal->select_sources(features, request);
    if (!selected) {
      portal->close();
      return std::move(selected).error();
    }
    return portal;
  }

  // The dialog, then the stream until it ends; what ended it, or nothing for a stop.
  std::optional<CodedError> stream(ScreenCastPortal& portal, StopSignal& stop) {
    // A start whose caller gave up waiting shows no dialog.
    if (stop.requested()) return std::nullopt;
    Result<std::optional<ChosenStream>, CodedError> started =
        portal.start(*wakeup_, [&stop] { return stop.requested(); });
    if (!started) return std::move(started).error();
    // Stopped during the dialog.
    if (!started.value()) return std::nullopt;
    const ChosenStream chosen = *started.value();
    memory_->after_start(kind_, chosen.restore_token);
    Result<int, CodedError> fd = portal.open_pipewire_remote();
    if (!fd) return std::move(fd).error();
    Result<std::unique_ptr<PipeWireStream>, CodedError> opened =
        PipeWireStream::open(fd.value(), chosen.node, chosen.width, chosen.height, options_, gate_, wakeup_);
    if (!opened) return std::move(opened).error();
    std::unique_ptr<PipeWireStream> stream = std::move(opened).value();
    std::optional<CodedError> ending = follow(portal, *stream, stop);
    // The end is the last event: no frame follows it, and PipeWire's thread is stopped before
    // the portal session closes.
    if (ending && !stop.requested()) gate_->end_with(std::move(*ending));
    gate_->close();
    stream.reset();
    return std::nullopt;
  }

  std::optional<CodedError> follow(ScreenCastPortal& portal, const PipeWireStream& stream, StopSignal& stop) {
    const SteadyClock::time_point format_due = SteadyClock::now() + kFormatLimit;
    std::uint32_t remembered_width = 0, remembered_height = 0;
    for (;;) {
      if (stop.requested()) return std::nullopt;
      if (portal.closed_by_portal()) return lost("the screen-sharing portal closed the session.");
      const StreamNews news = stream.news();
      if (news.gone) return lost(*news.gone);
      const double now_us = clock::now_us();
      std::optional<SteadyClock::time_point> deadline = SteadyClock::now() + kIdleLook;
      if (!news.has_format) {
        if (SteadyClock::now() >= format_due) {
          return CodedError{ErrorCode::Failed,
                            "The compositor offered no picture format this backend can read (it may offer DMA-BUF "
                            "only, which needs a GPU import path this backend does not have)."};
        }
        deadline = std::min(*deadline, format_due);
      } else if (news.width != remembered_width || news.height != remembered_height) {
        memory_->remember_size(kind_, news.width, news.height);
        remembered_width = news.width;
        remembered_height = news.height;
      }
      if (news.paused_after_streaming) {
        const double left_us = news.paused_since_us + kPauseLimitUs - now_us;
        if (left_us <= 0) return lost("the shared screen or window stopped sending pictures.");
        deadline =
            std::min(*deadline, SteadyClock::now() + std::chrono::microseconds(static_cast<std::int64_t>(left_us) + 1));
      }
      if (!portal.run_until(*wakeup_, deadline)) return lost("the connection to the session bus broke.");
    }
  }

  const PortalKind kind_;
  const ScreenOptions options_;
  const std::shared_ptr<DeliveryGate> gate_;
  const std::shared_ptr<ChoiceMemory> memory_;
  const std::shared_ptr<const Wakeup> wakeup_;
  const std::shared_ptr<StartOutcome> start_;
};

class PortalSession final : public CaptureSession {
 public:
  PortalSession(SessionThread thread, std::shared_ptr<DeliveryGate> gate, std::shared_ptr<const Wakeup> wakeup)
      : thread_(std::move(thread)), gate_(std::move(gate)), wakeup_(std::move(wakeup)) {}
  ~PortalSession() override { stop(); }

  // The thread is woken from its bus wait at once; a thread that does not end in time is let go
  // with what it holds, and delivers nothing more.
  void stop() override {
    gate_->close();
    thread_.stop_within(
        SteadyClock::duration::zero(), [wakeup = wakeup_] { wakeup->wake(); }, kStopLimit);
  }

 private:
  SessionThread thread_;
  std::shared_ptr<DeliveryGate> gate_;
  std::shared_ptr<const Wakeup> wakeup_;
};

}  // namespace

Result<std::unique_ptr<CaptureSession>, CodedError> start_portal_session(PortalKind kind, const ScreenOptions& options,
                                                                         std::shared_ptr<ScreenEventSink> sink,
                                                                         std::shared_ptr<ChoiceMemory> memory) {
  auto wakeup = std::make_shared<const Wakeup>();
  if (!wakeup->ok()) return CodedError{ErrorCode::Failed, "Couldn't make an event descriptor for the session."};
  auto gate = std::make_shared<DeliveryGate>(std::move(sink));
  auto start = std::make_shared<StartOutcome>();
  auto run = std::make_shared<PortalRun>(kind, options, gate, std::move(memory), wakeup, start);
  Result<SessionThread, std::string> thread =
      SessionThread::start(kThreadName, [run](StopSignal& stop) { run->run(stop); });
  if (!thread) return CodedError{ErrorCode::Failed, "could not start a capture thread: " + thread.error()};
  auto session = std::make_unique<PortalSession>(std::move(thread).value(), gate, wakeup);
  Result<Done, CodedError> started = start->wait();
  if (!started) {
    // Stopped and joined here, so nothing of the sink is kept.
    session.reset();
    return std::move(started).error();
  }
  return std::unique_ptr<CaptureSession>(std::move(session));
}

}  // namespace tessorin::capture::linux_backend::pipewire
