#include "mock_input_backend.hpp"

#include <chrono>
#include <utility>

#include "clock.hpp"
#include "mock_ticker.hpp"
#include "session_thread.hpp"

namespace tessorin::input {
namespace {

// Runs ticks as they fall due until the session is stopped. A worker that wakes late runs the
// overdue ticks back to back, so no batch is skipped or merged.
void run_script(mock::MockTicker ticker, StopSignal& stop, InputEventSink& sink) {
  while (!stop.requested()) {
    const double now = clock::now_us();
    const double due = ticker.next_due_us();
    if (now < due) {
      stop.sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(due - now)));
      continue;
    }
    std::vector<InputEvent> batch = ticker.run_next_tick();
    if (!batch.empty()) sink.deliver(std::move(batch));
  }
}

class MockInputBackend final : public InputBackend {
 public:
  std::string_view name() const override { return "mock"; }

  Result<std::unique_ptr<InputSession>, CodedError> start(std::uint32_t rate, bool keys,
                                                          std::shared_ptr<InputEventSink> sink) override {
    auto worker =
        SessionThread::start("tessorin-mock-input", [rate, keys, sink = std::move(sink)](StopSignal& stop) mutable {
          run_script(mock::MockTicker(clock::now_us(), rate, keys), stop, *sink);
          sink.reset();  // the session can produce nothing more
        });
    if (!worker) return CodedError{ErrorCode::Failed, "could not start the input thread: " + worker.error()};
    return std::make_unique<InputSession>(std::move(worker).value());
  }

  PermissionStatus permission_status() override { return PermissionStatus::Granted; }
  PermissionStatus request_permission() override { return PermissionStatus::Granted; }
};

}  // namespace

std::unique_ptr<InputBackend> make_mock_input_backend() { return std::make_unique<MockInputBackend>(); }

}  // namespace tessorin::input
