#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "linux/xcb_api.hpp"
#include "result.hpp"

namespace tessorin::linux_runtime {

// Frees an XCB reply or event (allocated with malloc) when it goes out of scope.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// One connection to the X server named by DISPLAY, with its default screen. Every wait on the
// server is bounded: a reply that takes longer than the limit shuts the connection down (a
// frozen or grabbed server), after which every request fails at once and broken() is true.
// interrupt() does the same from another thread, so a thread blocked on the server can be
// stopped. Not shared between threads otherwise.
class XcbConnection {
 public:
  // How long one reply, and the connection's setup, may take.
  static constexpr std::chrono::milliseconds kReplyLimit{3000};

  // NOT_AVAILABLE with a sentence that says why when no display is reachable, it does not
  // answer or libxcb is missing. The extensions named are asked about at once, so that later
  // questions about them need no wait: libxcb waits for that answer without any limit. A null
  // entry (an extension whose library is missing) is skipped.
  static Result<std::unique_ptr<XcbConnection>, CodedError> open(
      std::initializer_list<xcb_extension_t*> extensions = {});
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  const XcbApi& api() const { return api_; }
  xcb_connection_t* get() const { return connection_; }
  const xcb_setup_t* setup() const { return api_.xcb_get_setup(connection_); }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }
  const std::string& display() const { return display_; }

  // The connection broke: the server went away, stopped answering or was interrupted.
  bool broken() const { return api_.xcb_connection_has_error(connection_) != 0; }
  // Whether it broke because a reply did not come in time.
  bool stopped_answering() const { return stopped_answering_; }
  // Shuts the socket down, so that a wait on the server in any thread returns at once. Safe to
  // call from another thread than the one using the connection.
  void interrupt() const;
  // Runs `call`, which waits on the server through a library of its own (libxcb's own waits have
  // no limit), and interrupts the connection if it has not returned within kReplyLimit; then
  // broken() and stopped_answering() say so.
  void bounded(const std::function<void()>& call) const;
  // The NOT_AVAILABLE of a server that did not answer in time.
  CodedError did_not_answer() const;

  // The reply to `cookie`, nothing on an X error, a timeout or a broken connection.
  template <class T, class Cookie>
  Reply<T> reply(Cookie cookie) const {
    return Reply<T>(static_cast<T*>(wait_for_reply(cookie.sequence)));
  }
  // Whether the server carried out a checked request without an error.
  bool check(xcb_void_cookie_t cookie) const;

  // The atom of `name`, asked once per connection; XCB_ATOM_NONE when the server does not
  // answer.
  xcb_atom_t atom(std::string_view name) const;
  // Asks for every name not known yet in one round trip.
  void intern(std::initializer_list<std::string_view> names) const;

  // Whether the server has the extension (and so its requests may be sent).
  bool has_extension(xcb_extension_t* extension) const;
  // The first event of the extension, for telling its events apart.
  std::uint8_t first_event(xcb_extension_t* extension) const;
  std::uint8_t major_opcode(xcb_extension_t* extension) const;

 private:
  XcbConnection(const XcbApi& api, xcb_connection_t* connection, const xcb_screen_t* screen, std::string display)
      : api_(api), connection_(connection), screen_(screen), display_(std::move(display)) {}
  // The reply (or nullptr) to request `sequence`, waiting at most kReplyLimit.
  void* wait_for_reply(unsigned int sequence) const;
  const xcb_query_extension_reply_t* extension_data(xcb_extension_t* extension) const;

  const XcbApi& api_;
  xcb_connection_t* const connection_;
  const xcb_screen_t* const screen_;
  const std::string display_;
  mutable bool stopped_answering_ = false;
  mutable std::map<std::string, xcb_atom_t, std::less<>> atoms_;
};

}  // namespace tessorin::linux_runtime
