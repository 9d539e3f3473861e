#include "backends/linux/xinput2_backend.hpp"

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "backends/linux/raw_events.hpp"
#include "backends/linux/x_connection.hpp"
#include "backends/linux/xinput_api.hpp"
#include "backends/linux/xkb_keyboard.hpp"
#include "clock.hpp"
#include "event_collector.hpp"
#include "session_thread.hpp"

namespace tessorin::input {

namespace {

using linux_backend::XcbConnection;
using linux_backend::XInputApi;
using linux_backend::XkbKeyboard;
using Clock = std::chrono::steady_clock;

constexpr const char* kThreadName = "tessorin-xinput2";

// Everything one session's thread owns.
struct Listener {
  const XInputApi& api;
  std::shared_ptr<XcbConnection> connection;  // shared with the session, which may interrupt it
  std::unique_ptr<XkbKeyboard> keyboard;      // only when keys are reported
  Clock::duration period;
  std::shared_ptr<InputEventSink> sink;
};

Result<Done, CodedError> listen_to_raw_events(const XInputApi& api, const XcbConnection& connection, bool keys) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t bits;
  } mask{};
  mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
  mask.head.mask_len = 1;
  mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
              XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
  if (keys) mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
  if (connection.check(api.xcb_input_xi_select_events_checked(connection.get(), connection.root(), 1, &mask.head))) {
    return Done{};
  }
  return CodedError{ErrorCode::Failed,
                    "The X server at DISPLAY=\"" + connection.display() + "\" refused to report input events."};
}

void run_listener(Listener& listener, const StopSignal& stop) {
  const XInputApi& api = listener.api;
  xcb_connection_t* const connection = listener.connection->get();
  const int descriptor = api.xcb_get_file_descriptor(connection);
  linux_backend::RawEventReader reader(listener.connection->major_opcode(api.xcb_input_id));
  EventCollector collector;
  std::set<std::uint32_t> buttons_held;
  std::vector<linux_backend::RawEvent> raw;
  bool moved = true;  // the first sample always reports where the cursor is
  Clock::time_point next_sample = Clock::now();
  xcb_generic_event_t* queued = nullptr;

  while (!stop.requested()) {
    // Wait for the server or the next sample, unless xcb already holds an event it read while
    // waiting for a reply.
    const Clock::time_point now = Clock::now();
    if (queued == nullptr && now < next_sample) {
      const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next_sample - now);
      const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                             static_cast<long>(wait.count() % 1'000'000'000)};
      pollfd readable{descriptor, POLLIN, 0};
      ppoll(&readable, 1, &timeout, nullptr);
    }
    for (xcb_generic_event_t* event = queued != nullptr ? queued : api.xcb_poll_for_event(connection); event != nullptr;
         event = api.xcb_poll_for_event(connection)) {
      queued = nullptr;
      if (listener.keyboard == nullptr || !listener.keyboard->handle_if_keymap_event(*event)) {
        if (auto read = reader.read(*event, clock::now_us())) {
          if (read->type == linux_backend::RawEventType::Motion) {
            moved = true;
          } else {
            raw.push_back(*read);
          }
        }
      }
      std::free(event);
    }
    if (api.xcb_connection_has_error(connection) != 0) {
      // A stop that cut the connection is no loss.
      if (stop.requested()) break;
      if (auto batch = collector.take_batch(); !batch.empty()) listener.sink->deliver(std::move(batch));
      listener.sink->deliver(CodedError{ErrorCode::SourceLost, listener.connection->stopped_answering()
                                                                   ? "Input stopped: The X server stopped answering."
                                                                   : "Input stopped: The X server went away."});
      return;
    }
    if (!raw.empty()) {
      // Raw events carry no position: they happened where the cursor is now.
      const auto position =
          linux_backend::pointer_position(*listener.connection).value_or(linux_backend::PointerPosition{0, 0});
      for (const auto& event : raw) {
        auto record = linux_backend::record_for(event, position.x, position.y, buttons_held, listener.keyboard.get());
        if (record) collector.record(std::move(*record));
      }
      raw.clear();
    }
    if (Clock::now() >= next_sample) {
      if (moved) {
        if (auto position = linux_backend::pointer_position(*listener.connection)) {
          collector.sample_cursor(position->x, position->y, clock::now_us());
        }
        moved = false;
      }
      next_sample += listener.period;
      if (next_sample < Clock::now()) next_sample = Clock::now() + listener.period;
    }
    if (auto batch = collector.take_batch(); !batch.empty()) listener.sink->deliver(std::move(batch));
    queued = api.xcb_poll_for_queued_event(connection);
  }
  std::free(queued);
}

class XInput2Backend final : public InputBackend {
 public:
  std::string_view name() const override { return "xinput2"; }

  Result<std::unique_ptr<InputSession>, CodedError> start(std::uint32_t rate, bool keys,
                                                          std::shared_ptr<InputEventSink> sink) override {
    const auto& loaded = linux_backend::xinput_api();
    if (!loaded) return loaded.error();
    const XInputApi& api = loaded.value();
    TESSORIN_TRY(connection, linux_backend::open_input_connection(api));
    std::unique_ptr<XkbKeyboard> keyboard;
    if (keys) {
      TESSORIN_TRY(opened, XkbKeyboard::open(api, *connection));
      keyboard = std::move(opened);
    }
    TESSORIN_TRY(listening, listen_to_raw_events(api, *connection, keys));
    (void)listening;

    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    std::shared_ptr<XcbConnection> listener_connection = std::move(connection);
    auto listener =
        std::make_shared<Listener>(Listener{api, listener_connection, std::move(keyboard), period, std::move(sink)});
    auto thread = SessionThread::start(kThreadName, [listener](StopSignal& stop) mutable {
      run_listener(*listener, stop);
      // The connection and the sink go with the thread.
      listener.reset();
    });
    if (!thread) return CodedError{ErrorCode::Failed, "could not start the input thread: " + thread.error()};
    return std::make_unique<InputSession>(std::move(thread).value(),
                                          [connection = listener_connection] { connection->interrupt(); });
  }

  PermissionStatus permission_status() override { return can_read_input(); }
  // X11 asks no one: whoever may connect to the display may read its input.
  PermissionStatus request_permission() override { return can_read_input(); }

 private:
  static PermissionStatus can_read_input() {
    const auto& api = linux_backend::xinput_api();
    if (!api) return PermissionStatus::Denied;
    return linux_backend::open_input_connection(api.value()).ok() ? PermissionStatus::Granted
                                                                  : PermissionStatus::Denied;
  }
};

}  // namespace

std::unique_ptr<InputBackend> make_xinput2_backend() { return std::make_unique<XInput2Backend>(); }

}  // namespace tessorin::input
