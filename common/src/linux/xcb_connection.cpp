/*
 * Opens and drives a connection to the X server so that no single wait on the server outlasts
 * kReplyLimit. open() checks the environment, loads libxcb and runs xcb_connect on a detached
 * thread that the caller stops waiting for at the limit. It then picks the screen and makes one
 * round trip that also brings in the extension data asked for. Replies are taken by polling the
 * socket against a deadline; when that passes, or when bounded()'s watchdog fires, the socket is
 * shut down, breaking the connection for every later request. Atoms are interned in batches and
 * cached per connection.
 */
#include "linux/xcb_connection.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <thread>
#include <vector>

#include "linux/display_reach.hpp"
#include "thread_annotations.hpp"
#include "threads.hpp"

namespace tessorin::linux_runtime {
namespace {

using Clock = std::chrono::steady_clock;

// xcb_connect reads the server's setup with no time limit, so it runs on a thread of its own;
// one that has not finished in time is left to finish (and disconnect) by itself.
struct PendingConnect {
  Mutex mutex;
  CondVar done_changed;
  // Set only by the connecting thread, after connection and screen are stored.
  bool done GUARDED_BY(mutex) = false;
  // Set by the caller when it stops waiting; the connecting thread then disconnects the connection
  // itself, since no one else will.
  bool abandoned GUARDED_BY(mutex) = false;
  xcb_connection_t* connection GUARDED_BY(mutex) = nullptr;
  int screen GUARDED_BY(mutex) = 0;
};

CodedError server_did_not_answer(const std::string& display) {
  return {ErrorCode::NotAvailable,
          "The X server at DISPLAY=\"" + display + "\" did not answer. Check that it is running."};
}

// Watches one bounded call: interrupts the connection when the call has not finished in time.
struct CallWatch {
  Mutex mutex;
  CondVar finished_changed;
  bool finished GUARDED_BY(mutex) = false;
  bool fired GUARDED_BY(mutex) = false;
};

Result<std::pair<xcb_connection_t*, int>, CodedError> connect_within(const XcbApi& api, const std::string& display,
                                                                     const DisplayEnvironment& environment) {
  // The thread shares ownership of pending, so the state outlives this call when the caller gives
  // up first; api is the table loaded once for the process.
  auto pending = std::make_shared<PendingConnect>();
  Result<std::thread, std::string> thread = start_named_thread("tessorin-x11-connect", [&api, display, pending] {
    int screen = 0;
    xcb_connection_t* connection = api.xcb_connect(display.c_str(), &screen);
    MutexLock lock(pending->mutex);
    if (pending->abandoned) {
      api.xcb_disconnect(connection);
      return;
    }
    pending->connection = connection;
    pending->screen = screen;
    pending->done = true;
    pending->done_changed.notify_all();
  });
  if (!thread) return CodedError{ErrorCode::Failed, "could not start a thread to connect to X: " + thread.error()};
  thread.value().detach();
  MutexLock lock(pending->mutex);
  if (!pending->done_changed.wait_for(pending->mutex, XcbConnection::kReplyLimit,
                                      [&]() REQUIRES(pending->mutex) { return pending->done; })) {
    // wait_for returned with the lock held and done still false, so the thread, which checks this
    // flag under the same lock, is certain to see it.
    pending->abandoned = true;
    return server_did_not_answer(display);
  }
  // xcb_connect returns a connection object even on failure; its error state is what tells a
  // refused connection apart.
  if (api.xcb_connection_has_error(pending->connection) != 0) {
    api.xcb_disconnect(pending->connection);
    return display_refused(environment);
  }
  return std::make_pair(pending->connection, pending->screen);
}

}  // namespace

Result<std::unique_ptr<XcbConnection>, CodedError> XcbConnection::open(
    std::initializer_list<xcb_extension_t*> extensions) {
  const DisplayEnvironment environment = DisplayEnvironment::current();
  TESSORIN_TRY(display, display_to_reach(environment));
  const Result<XcbApi, CodedError>& loaded = xcb_api();
  if (!loaded) return loaded.error();
  const XcbApi& api = loaded.value();
  TESSORIN_TRY(connected, connect_within(api, display, environment));
  auto [connection, screen_number] = connected;
  xcb_screen_iterator_t screens = api.xcb_setup_roots_iterator(api.xcb_get_setup(connection));
  // Walks to the screen number xcb_connect reported; with screen 1 and a single root, the loop
  // stops with rem 0, which is reported below as a refused display.
  for (int i = 0; i < screen_number && screens.rem > 0; i++) api.xcb_screen_next(&screens);
  if (screens.rem == 0) {
    api.xcb_disconnect(connection);
    return display_refused(environment);
  }
  std::unique_ptr<XcbConnection> opened(new XcbConnection(api, connection, screens.data, display));
  // The extension queries go out together; the reply to a later request means theirs are in.
  for (xcb_extension_t* extension : extensions) {
    if (extension != nullptr) api.xcb_prefetch_extension_data(connection, extension);
  }
  opened->reply<xcb_get_input_focus_reply_t>(api.xcb_get_input_focus(connection));
  // A timeout here becomes the did-not-answer error; any other break, such as the server closing
  // the socket, reads as a refused display.
  if (opened->broken()) {
    if (opened->stopped_answering()) return opened->did_not_answer();
    return display_refused(environment);
  }
  return opened;
}

XcbConnection::~XcbConnection() { api_.xcb_disconnect(connection_); }

void XcbConnection::interrupt() const {
  const int descriptor = api_.xcb_get_file_descriptor(connection_);
  if (descriptor >= 0) ::shutdown(descriptor, SHUT_RDWR);
}

void XcbConnection::bounded(const std::function<void()>& call) const {
  // The watchdog waits up to kReplyLimit for finished; if it is still false, it marks fired and
  // shuts the socket so that the blocked call returns.
  auto watch = std::make_shared<CallWatch>();
  Result<std::thread, std::string> watchdog = start_named_thread("tessorin-x11-watch", [this, watch] {
    MutexLock lock(watch->mutex);
    if (watch->finished_changed.wait_for(watch->mutex, kReplyLimit,
                                         [&]() REQUIRES(watch->mutex) { return watch->finished; })) {
      return;
    }
    watch->fired = true;
    interrupt();
  });
  // Without a watchdog thread the call still runs, as unbounded as the library makes it.
  call();
  if (!watchdog) return;
  {
    MutexLock lock(watch->mutex);
    watch->finished = true;
    watch->finished_changed.notify_all();
  }
  watchdog.value().join();
  MutexLock lock(watch->mutex);
  // Only a watchdog that fired counts as stopped answering; a call that broke the connection some
  // other way leaves the flag unset.
  if (watch->fired) stopped_answering_ = true;
}

CodedError XcbConnection::did_not_answer() const { return server_did_not_answer(display_); }

void* XcbConnection::wait_for_reply(unsigned int sequence) const {
  // Flushes first: the request may still sit in xcb's output buffer, and polling for a reply that
  // was never sent could only time out.
  api_.xcb_flush(connection_);
  const Clock::time_point deadline = Clock::now() + kReplyLimit;
  const int descriptor = api_.xcb_get_file_descriptor(connection_);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (api_.xcb_poll_for_reply(connection_, sequence, &reply, &error) != 0) {
      // An X error comes back through error with reply left null, so the caller sees nothing for
      // it.
      std::free(error);
      return reply;
    }
    if (broken()) return nullptr;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      stopped_answering_ = true;
      interrupt();
      // The next read sees the shut socket and marks the connection broken.
      api_.xcb_poll_for_reply(connection_, sequence, &reply, &error);
      std::free(reply);
      std::free(error);
      return nullptr;
    }
    // The wait gets one extra millisecond because the cast truncates: with 2.7 ms left, left is 2
    // and poll waits 3, so the next pass finds the deadline passed instead of spinning.
    pollfd readable{descriptor, POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()) + 1);
  }
}

bool XcbConnection::check(xcb_void_cookie_t cookie) const {
  // A request with a reply sent after it: once that reply is in, the checked request's error (if
  // any) is in too and xcb_request_check does not wait.
  if (!reply<xcb_get_input_focus_reply_t>(api_.xcb_get_input_focus(connection_))) return false;
  // The later reply is already in, so this returns the error held for cookie, or null when the
  // request succeeded.
  xcb_generic_error_t* error = api_.xcb_request_check(connection_, cookie);
  const bool accepted = error == nullptr;
  std::free(error);
  return accepted;
}

xcb_atom_t XcbConnection::atom(std::string_view name) const {
  if (const auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  intern({name});
  const auto known = atoms_.find(name);
  // A failed intern leaves nothing cached, so the name is asked again on the next call.
  return known != atoms_.end() ? known->second : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void XcbConnection::intern(std::initializer_list<std::string_view> names) const {
  std::vector<std::pair<std::string_view, xcb_intern_atom_cookie_t>> asked;
  for (const std::string_view name : names) {
    // Every request is sent before the first reply is awaited, so n names cost one round trip;
    // names already cached are skipped.
    if (atoms_.contains(name)) continue;
    asked.emplace_back(name,
                       api_.xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  for (const auto& [name, cookie] : asked) {
    if (Reply<xcb_intern_atom_reply_t> answer = reply<xcb_intern_atom_reply_t>(cookie)) {
      atoms_.emplace(std::string(name), answer->atom);
    }
  }
}

const xcb_query_extension_reply_t* XcbConnection::extension_data(xcb_extension_t* extension) const {
  // A null extension or a broken connection gives null without asking libxcb, so the three queries
  // below then answer false or 0.
  if (extension == nullptr || broken()) return nullptr;
  return api_.xcb_get_extension_data(connection_, extension);
}

bool XcbConnection::has_extension(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = extension_data(extension);
  return data != nullptr && data->present;
}

std::uint8_t XcbConnection::first_event(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = extension_data(extension);
  return data != nullptr ? data->first_event : 0;
}

std::uint8_t XcbConnection::major_opcode(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = extension_data(extension);
  return data != nullptr ? data->major_opcode : 0;
}

}  // namespace tessorin::linux_runtime
