#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/pipewire/sd_bus_api.hpp"
#include "backends/linux/pipewire/wakeup.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObject = "/org/freedesktop/portal/desktop";

// Owns one reference to an sd-bus message.
class BusMessage {
 public:
  BusMessage() = default;
  // Adopts `message`'s reference.
  BusMessage(const SdBusApi& api, sd_bus_message* message) : api_(&api), message_(message) {}
  BusMessage(BusMessage&& other) noexcept : api_(other.api_), message_(other.message_) { other.message_ = nullptr; }
  BusMessage& operator=(BusMessage&& other) noexcept;
  BusMessage(const BusMessage&) = delete;
  BusMessage& operator=(const BusMessage&) = delete;
  ~BusMessage() { reset(); }

  sd_bus_message* get() const { return message_; }
  explicit operator bool() const { return message_ != nullptr; }
  void reset();

 private:
  const SdBusApi* api_ = nullptr;
  sd_bus_message* message_ = nullptr;
};

// Why a wait on the bus ended.
enum class WaitEnd { Done, Interrupted, TimedOut, Broken };

// Appends a call's arguments; returns sd-bus's result (negative errno on failure).
using AppendArguments = std::function<int(const SdBusApi&, sd_bus_message*)>;

// One connection to the session bus. sd-bus has no locks and no thread: the connection is used
// from one thread at a time, and runs only while that thread waits in wait_until().
class PortalConnection {
 public:
  // Opens the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's bus socket); every method
  // call on it is answered within `call_limit` or fails.
  static Result<std::unique_ptr<PortalConnection>, CodedError> open(std::chrono::microseconds call_limit);
  ~PortalConnection();
  PortalConnection(const PortalConnection&) = delete;
  PortalConnection& operator=(const PortalConnection&) = delete;

  const SdBusApi& api() const { return api_; }
  sd_bus* bus() const { return bus_; }

  // The object path the portal gives what this connection made with `token`: `kind` is
  // "request" or "session".
  std::string handle_path(const char* kind, const std::string& token) const;

  // Calls `member` of `interface` on the portal object and waits for the answer (within the
  // call limit). The error names the portal and what it refused.
  Result<BusMessage, CodedError> call(const char* interface, const char* member, const AppendArguments& append);
  // Sends a call on `path` and does not wait for an answer.
  void send(const char* path, const char* interface, const char* member);

  // Runs the bus until `done()` holds. Ends early when the connection breaks, at `deadline`, or
  // when `interrupted()` holds after a wake of `wakeup` (if any).
  WaitEnd wait_until(const std::function<bool()>& done, const Wakeup* wakeup, const std::function<bool()>& interrupted,
                     std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  PortalConnection(const SdBusApi& api, sd_bus* bus, std::string sender)
      : api_(api), bus_(bus), sender_(std::move(sender)) {}

  const SdBusApi& api_;
  sd_bus* bus_;
  std::string sender_;  // the unique name as it appears in handle paths: no ':', '.' as '_'
};

// A token for handle_token options, unique in the process.
std::string new_handle_token();

}  // namespace tessorin::capture::linux_backend::pipewire
