#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/pipewire/portal_connection.hpp"
#include "backends/linux/pipewire/portal_sources.hpp"
#include "backends/linux/pipewire/wakeup.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// What the ScreenCast portal says it can do.
struct PortalFeatures {
  std::uint32_t version = 0;
  std::uint32_t source_types = 0;  // kMonitorSourceBit | kWindowSourceBit | ...
  std::uint32_t cursor_modes = 0;  // 1 hidden, 2 embedded, 4 metadata
};

// What SelectSources asks for.
struct SourceRequest {
  PortalKind kind = PortalKind::Screen;
  bool show_cursor = true;
  std::optional<std::string> restore_token;
};

// The stream the user chose, from Start's answer.
struct ChosenStream {
  std::uint32_t node = 0;
  std::uint32_t width = 0;  // 0 when the portal gave no size
  std::uint32_t height = 0;
  std::optional<std::string> restore_token;
};

// Reads the portal's features on a connection of its own, within `limit`: NOT_AVAILABLE when
// there is no bus, no portal or no ScreenCast on it.
Result<PortalFeatures, CodedError> probe_screencast_portal(std::chrono::milliseconds limit);

// One ScreenCast session of org.freedesktop.portal.Desktop, over a bus connection of its own
// (the portal ends a session whose connection closes). Calls are made from one thread at a time.
// Each call is answered within a few seconds or fails, except Start's dialog, which waits for
// the user.
class ScreenCastPortal {
 public:
  static Result<std::unique_ptr<ScreenCastPortal>, CodedError> open();
  ~ScreenCastPortal();

  Result<PortalFeatures, CodedError> features();
  Result<Done, CodedError> create_session();
  Result<Done, CodedError> select_sources(const PortalFeatures& features, const SourceRequest& request);
  // Shows the dialog and waits for the user's choice without a limit. None when `stop_requested`
  // held after a wake of `wakeup` before the portal answered.
  Result<std::optional<ChosenStream>, CodedError> start(const Wakeup& wakeup,
                                                        const std::function<bool()>& stop_requested);
  // A connection to PipeWire that sees the session's streams: a file descriptor the caller owns.
  Result<int, CodedError> open_pipewire_remote();

  // Runs the bus (so Session::Closed is seen) until a wake of `wakeup`, the portal closing the
  // session, or `deadline`. False when the connection broke.
  bool run_until(const Wakeup& wakeup, std::optional<std::chrono::steady_clock::time_point> deadline);

  // The portal closed the session (Session::Closed): the compositor ended the sharing.
  bool closed_by_portal() const { return closed_by_portal_; }
  // Asks the portal to close the session (and its dialog, if one is up) without waiting for the
  // answer. Nothing when there is no open session.
  void close();

 private:
  struct Pending;
  class Slot;

  explicit ScreenCastPortal(std::unique_ptr<PortalConnection> connection) : connection_(std::move(connection)) {}

  static int on_closed(sd_bus_message* message, void* self, sd_bus_error* error);

  // Makes a request with a fresh handle_token and waits for its Response: within the call limit
  // when `wait_without_limit` is false, else until the answer or an interruption (then none).
  Result<std::optional<BusMessage>, CodedError> request(const char* member, const AppendArguments& append,
                                                        bool wait_without_limit, const Wakeup* wakeup,
                                                        const std::function<bool()>& interrupted);

  std::unique_ptr<PortalConnection> connection_;
  std::string session_;  // the session's handle, once created
  sd_bus_slot* closed_slot_ = nullptr;
  bool closed_by_portal_ = false;
  bool close_sent_ = false;
};

}  // namespace tessorin::capture::linux_backend::pipewire
