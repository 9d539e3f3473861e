/*
 * Wraps one sd-bus session connection used to talk to the desktop portal. open() connects, sets
 * the per-call timeout and derives the sender form that handle paths use. call() makes a blocking
 * method call and maps bus errors to coded errors, and send() fires a call that expects no reply.
 * wait_until() drives the bus by hand, polling its descriptor together with an optional wakeup
 * descriptor until a condition holds, a deadline passes, a wake interrupts, or the connection
 * breaks. BusMessage holds each message reference, so every early return drops it.
 */
#include "backends/linux/pipewire/portal_connection.hpp"

#include <poll.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace tessorin::capture::linux_backend::pipewire {

namespace {

// An error with no name, as when none was set, matches nothing.
bool named(const sd_bus_error& error, const char* name) {
  return error.name != nullptr && std::strcmp(error.name, name) == 0;
}

// Picks the error by the bus error's name. A missing service, interface or object gives
// NOT_AVAILABLE. A timeout or no reply names the member. Anything else carries the bus's message
// or, without one, the errno text of the negative result.
CodedError call_failed(const char* member, int result, const sd_bus_error& error) {
  if (named(error, "org.freedesktop.DBus.Error.ServiceUnknown") ||
      named(error, "org.freedesktop.DBus.Error.NameHasNoOwner")) {
    return {ErrorCode::NotAvailable,
            "The screen-sharing portal (org.freedesktop.portal.Desktop) is not running on the session bus. Install "
            "xdg-desktop-portal and the one for the desktop (xdg-desktop-portal-gnome, -kde or -wlr)."};
  }
  if (named(error, "org.freedesktop.DBus.Error.UnknownMethod") ||
      named(error, "org.freedesktop.DBus.Error.UnknownInterface") ||
      named(error, "org.freedesktop.DBus.Error.UnknownObject")) {
    return {ErrorCode::NotAvailable,
            "The desktop portal on the session bus has no screen sharing (org.freedesktop.portal.ScreenCast)."};
  }
  if (result == -ETIMEDOUT || named(error, "org.freedesktop.DBus.Error.NoReply") ||
      named(error, "org.freedesktop.DBus.Error.Timeout")) {
    return {ErrorCode::Failed, std::string("The screen-sharing portal did not answer ") + member + " in time."};
  }
  // sd-bus returns negative errno values, so a result of -EACCES is reported as strerror(EACCES).
  const std::string why = error.message != nullptr ? error.message : std::strerror(-result);
  return {ErrorCode::Failed, std::string("The screen-sharing portal refused ") + member + ": " + why};
}

// Microseconds on CLOCK_MONOTONIC, the clock in which sd_bus_get_timeout gives its absolute due
// time; for example, tv_sec 2 and tv_nsec 500'000 give 2'000'500.
std::uint64_t monotonic_us() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

// Drops this message's own reference before taking over the other's; the self check keeps a
// self-move from unreferencing the message it means to keep.
BusMessage& BusMessage::operator=(BusMessage&& other) noexcept {
  if (this != &other) {
    reset();
    api_ = other.api_;
    message_ = other.message_;
    other.message_ = nullptr;
  }
  return *this;
}

void BusMessage::reset() {
  // api_ is set whenever message_ is non-null, because only the adopting constructor and the moves
  // ever give a message.
  if (message_ != nullptr) api_->sd_bus_message_unref(message_);
  message_ = nullptr;
}

std::string new_handle_token() {
  // The counter is atomic, so tokens made on different threads stay distinct; fetch_add returns 0
  // first, so the first token is "tessorin1".
  static std::atomic<std::uint32_t> counter{0};
  return "tessorin" + std::to_string(counter.fetch_add(1) + 1);
}

Result<std::unique_ptr<PortalConnection>, CodedError> PortalConnection::open(std::chrono::microseconds call_limit) {
  // When sd_bus_api() holds an error, that error is returned unchanged.
  const Result<SdBusApi, CodedError>& loaded = sd_bus_api();
  if (!loaded) return loaded.error();
  const SdBusApi& api = loaded.value();
  sd_bus* bus = nullptr;
  const int opened = api.sd_bus_open_user(&bus);
  if (opened < 0) {
    return CodedError{ErrorCode::NotAvailable, std::string("No D-Bus session bus is reachable (") +
                                                   std::strerror(-opened) +
                                                   "), so the screen-sharing portal cannot be asked."};
  }
  // call_limit is in microseconds, the unit this setter takes; call() passes 0 as its own timeout,
  // which selects this limit.
  api.sd_bus_set_method_call_timeout(bus, static_cast<std::uint64_t>(call_limit.count()));
  const char* unique = nullptr;
  // A unique name must start with ':'. Without one the bus is closed here, since no
  // PortalConnection owns it yet.
  if (api.sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr || unique[0] != ':') {
    api.sd_bus_flush_close_unref(bus);
    return CodedError{ErrorCode::NotAvailable, "The D-Bus session bus gave this connection no name."};
  }
  // The portal builds request and session paths from the unique name without its ':' and with '.'
  // turned into '_', so ":1.42" becomes "1_42".
  std::string sender(unique + 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::unique_ptr<PortalConnection>(new PortalConnection(api, bus, std::move(sender)));
}

// Flushes pending outgoing messages, such as a Close queued by send(), before closing.
PortalConnection::~PortalConnection() { api_.sd_bus_flush_close_unref(bus_); }

std::string PortalConnection::handle_path(const char* kind, const std::string& token) const {
  // For example, sender "1_42", kind "request" and token "tessorin3" give
  // "/org/freedesktop/portal/desktop/request/1_42/tessorin3".
  return std::string(kPortalObject) + "/" + kind + "/" + sender_ + "/" + token;
}

Result<BusMessage, CodedError> PortalConnection::call(const char* interface, const char* member,
                                                      const AppendArguments& append) {
  sd_bus_message* raw = nullptr;
  int result = api_.sd_bus_message_new_method_call(bus_, &raw, kPortalService, kPortalObject, interface, member);
  // Adopted at once, so every return below releases the call message.
  BusMessage message(api_, raw);
  // append runs only when the message was made, and its negative result becomes the error below.
  // An empty append leaves the call without arguments.
  if (result >= 0 && append) result = append(api_, message.get());
  if (result < 0) {
    return CodedError{ErrorCode::Failed,
                      std::string("Couldn't make the portal call ") + member + ": " + std::strerror(-result)};
  }
  // sd_bus_call may fill error, so it starts empty and is freed on both paths.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // 0: the connection's call limit.
  result = api_.sd_bus_call(bus_, message.get(), 0, &error, &reply);
  // Wrapped before the result is checked, so a reply is released even when the call failed.
  BusMessage answer(api_, reply);
  if (result < 0) {
    // call_failed reads the error's name and message, so the error is built before they are freed.
    CodedError failed = call_failed(member, result, error);
    api_.sd_bus_error_free(&error);
    return failed;
  }
  api_.sd_bus_error_free(&error);
  return answer;
}

void PortalConnection::send(const char* path, const char* interface, const char* member) {
  sd_bus_message* raw = nullptr;
  // Best effort: a message that can't be made or sent is dropped silently.
  if (api_.sd_bus_message_new_method_call(bus_, &raw, kPortalService, path, interface, member) < 0) return;
  BusMessage message(api_, raw);
  // With no reply expected, nothing waits for one; the flush writes the call out now instead of on
  // a later process round.
  api_.sd_bus_message_set_expect_reply(message.get(), 0);
  if (api_.sd_bus_send(bus_, message.get(), nullptr) >= 0) api_.sd_bus_flush(bus_);
}

WaitEnd PortalConnection::wait_until(const std::function<bool()>& done, const Wakeup* wakeup,
                                     const std::function<bool()>& interrupted,
                                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    int processed = 0;
    // done() is checked after each processed message, so a Response handled by a callback ends the
    // wait before more messages are read.
    while ((processed = api_.sd_bus_process(bus_, nullptr)) > 0) {
      if (done()) return WaitEnd::Done;
    }
    // processed is 0 here when the queue is empty and negative when sd-bus failed.
    if (processed < 0) return WaitEnd::Broken;
    // Checked again for a condition that holds without any new message, such as one already true
    // on entry.
    if (done()) return WaitEnd::Done;
    int timeout_ms = -1;
    if (deadline) {
      // Rounded up, so a deadline 0.4 ms away waits 1 ms instead of polling with 0 and spinning.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return WaitEnd::TimedOut;
      // Capped at 60 s, which keeps the cast to int in range; the loop works out the remainder
      // again after each poll.
      timeout_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    std::uint64_t bus_due_us = 0;
    // sd-bus may have a timer of its own as an absolute monotonic time, and UINT64_MAX means none.
    // The sooner of it and the deadline wins; for example, a timer due 2'500 us from now gives
    // (2'500 + 999) / 1000 = 3 ms.
    if (api_.sd_bus_get_timeout(bus_, &bus_due_us) > 0 && bus_due_us != UINT64_MAX) {
      const std::uint64_t now = monotonic_us();
      const int bus_ms =
          bus_due_us <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((bus_due_us - now + 999) / 1000, 60'000));
      if (timeout_ms < 0 || bus_ms < timeout_ms) timeout_ms = bus_ms;
    }
    const int events = api_.sd_bus_get_events(bus_);
    if (events < 0) return WaitEnd::Broken;
    // The second slot stays -1 without a usable wakeup; poll ignores a negative descriptor and
    // leaves its revents at 0.
    pollfd fds[2] = {{api_.sd_bus_get_fd(bus_), static_cast<short>(events), 0}, {-1, POLLIN, 0}};
    if (wakeup != nullptr && wakeup->ok()) fds[1].fd = wakeup->fd();
    // EINTR only starts another round.
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return WaitEnd::Broken;
    // Wakes stay counted until taken, so one that came before the poll is not lost.
    if (fds[1].revents != 0) {
      wakeup->clear();
      // interrupted() is asked only after a wake; without that predicate, or when it is false, the
      // wait goes on.
      if (interrupted && interrupted()) return WaitEnd::Interrupted;
    }
  }
}

}  // namespace tessorin::capture::linux_backend::pipewire
