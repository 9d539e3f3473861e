#include "backends/macos/event_tap_backend.hpp"

#include <utility>

#include "backends/macos/event_tap_worker.hpp"
#include "backends/macos/startup_channel.hpp"
#include "session_thread.hpp"

namespace tessorin::input {
namespace {

// Holds no session state: everything a session needs belongs to its worker thread.
class EventTapBackend final : public InputBackend {
 public:
  EventTapBackend(std::shared_ptr<quartz::QuartzPort> port, EventTapTimings timings)
      : port_(std::move(port)), timings_(timings) {}

  std::string_view name() const override { return "cgeventtap"; }

  Result<std::unique_ptr<InputSession>, CodedError> start(std::uint32_t rate, bool keys,
                                                          std::shared_ptr<InputEventSink> sink) override {
    auto startup = std::make_shared<StartupChannel>();
    const EventTapWorkerSettings settings{
        run_loop_seconds(rate), keys, std::chrono::duration<double, std::micro>(timings_.switch_off_window).count()};

    auto worker = SessionThread::start(
        "tessorin-event-tap", [port = port_, settings, sink = std::move(sink), startup](StopSignal& stop) mutable {
          run_event_tap_worker(*port, settings, stop, std::move(sink), *startup);
          startup->close();
        });
    if (!worker) return CodedError{ErrorCode::Failed, "could not start the input thread: " + worker.error()};
    auto session = std::make_unique<InputSession>(std::move(worker).value());

    std::optional<StartupChannel::Answer> answer =
        startup->wait_until(std::chrono::steady_clock::now() + timings_.startup_deadline);
    if (!answer) {
      session->stop();
      return CodedError{ErrorCode::Failed, "The event tap didn't start."};
    }
    if (!answer->ok()) {
      session->stop();
      return std::move(*answer).error();
    }
    return session;
  }

  // The check never prompts; no access reads as not yet decided, never as refused.
  PermissionStatus permission_status() override {
    return port_->preflight_listen_access() ? PermissionStatus::Granted : PermissionStatus::NotDetermined;
  }
  // Asking and still having no access reads as refused.
  PermissionStatus request_permission() override {
    return port_->request_listen_access() ? PermissionStatus::Granted : PermissionStatus::Denied;
  }

 private:
  std::shared_ptr<quartz::QuartzPort> port_;
  EventTapTimings timings_;
};

}  // namespace

std::unique_ptr<InputBackend> make_event_tap_backend(std::shared_ptr<quartz::QuartzPort> port,
                                                     EventTapTimings timings) {
  return std::make_unique<EventTapBackend>(std::move(port), timings);
}

}  // namespace tessorin::input
