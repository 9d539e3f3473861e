/*
 * Speaks the ScreenCast portal's protocol over a PortalConnection. It reads the interface's
 * properties, then runs CreateSession, SelectSources and Start, each a Request whose answer comes
 * later as a Response signal, and last calls OpenPipeWireRemote for the stream's descriptor.
 * request() subscribes to the Response, makes the call, and waits on the bus until the signal
 * handler fills a Pending record; small helpers walk the a{sv} dictionaries in the answers. The
 * session handle that create_session() stores is needed by every later call, and a Closed signal
 * on it sets closed_by_portal_, which ends waits and keeps close() from sending.
 */
#include "backends/linux/pipewire/screencast_portal.hpp"

#include <fcntl.h>

#include <cstring>
#include <vector>

#include "backends/linux/pipewire/portal_answer.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
// Every call, and every Response but Start's, comes within this or the portal is taken as stuck.
constexpr std::chrono::seconds kCallLimit{5};

// cursor_mode values; the same bits are tested against AvailableCursorModes.
constexpr std::uint32_t kCursorHidden = 1;
constexpr std::uint32_t kCursorEmbedded = 2;
// Kept until the user revokes it: the choice outlives this process's session.
constexpr std::uint32_t kPersistUntilRevoked = 2;

// Walks an a{sv}: `on_entry(key)` reads the variant of a key it wants and returns true; other
// values are skipped.
template <typename OnEntry>
void each_entry(const SdBusApi& api, sd_bus_message* m, OnEntry on_entry) {
  // Returns without reading anything when the message is not at an a{sv}.
  if (api.sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return;
  while (api.sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    // A key that can't be read ends the walk.
    if (api.sd_bus_message_read(m, "s", &key) < 0 || key == nullptr) break;
    // A false return means on_entry did not consume the variant, so it is skipped to reach the
    // entry's end; a reader that returns true must have read the variant whole.
    if (!on_entry(std::string(key))) api.sd_bus_message_skip(m, "v");
    api.sd_bus_message_exit_container(m);
  }
  api.sd_bus_message_exit_container(m);
}

// The type inside the variant the message is at, or "" when it is not at one.
std::string variant_contents(const SdBusApi& api, sd_bus_message* m) {
  char type = 0;
  const char* contents = nullptr;
  // Peeking does not move the read position, so the variant can still be read or skipped
  // afterwards.
  if (api.sd_bus_message_peek_type(m, &type, &contents) <= 0 || type != 'v' || contents == nullptr) return {};
  return contents;
}

// A string or object path: the portal documents handles as paths but sends some as strings.
bool read_text(const SdBusApi& api, sd_bus_message* m, std::string& out) {
  const std::string contents = variant_contents(api, m);
  // A handle sent as "s" or as "o" is read either way; a variant holding, say, "u" returns false
  // and is skipped by each_entry.
  if (contents != "s" && contents != "o") return false;
  const char* value = nullptr;
  if (api.sd_bus_message_read(m, "v", contents.c_str(), &value) < 0 || value == nullptr) return false;
  // value points into the message and is copied into out here.
  out = value;
  return true;
}

bool read_u32(const SdBusApi& api, sd_bus_message* m, std::uint32_t& out) {
  // Only a "u" variant is read; any other type leaves out unchanged.
  if (variant_contents(api, m) != "u") return false;
  return api.sd_bus_message_read(m, "v", "u", &out) >= 0;
}

// Unlisted keys, and listed keys of another type, leave the fields as PortalFeatures starts them;
// callers take version 0 to mean no ScreenCast interface.
PortalFeatures read_features(const SdBusApi& api, sd_bus_message* m) {
  PortalFeatures features;
  each_entry(api, m, [&](const std::string& key) {
    if (key == "version") return read_u32(api, m, features.version);
    if (key == "AvailableSourceTypes") return read_u32(api, m, features.source_types);
    if (key == "AvailableCursorModes") return read_u32(api, m, features.cursor_modes);
    return false;
  });
  return features;
}

// Start's results: the first stream (its node and size) and the restore token.
std::optional<ChosenStream> read_chosen(const SdBusApi& api, sd_bus_message* m) {
  ChosenStream chosen;
  bool have_stream = false;
  each_entry(api, m, [&](const std::string& key) {
    if (key == "restore_token") {
      std::string token;
      if (!read_text(api, m, token)) return false;
      chosen.restore_token = token;
      return true;
    }
    // Only a streams variant of type a(ua{sv}) is entered; any other type is skipped by
    // each_entry.
    if (key != "streams" || variant_contents(api, m) != "a(ua{sv})") return false;
    if (api.sd_bus_message_enter_container(m, 'v', "a(ua{sv})") <= 0) return false;
    if (api.sd_bus_message_enter_container(m, 'a', "(ua{sv})") > 0) {
      // Each stream is a struct of node id and property dict. Only the first stream's node and
      // size are kept, and the dicts of later ones are skipped whole.
      while (api.sd_bus_message_enter_container(m, 'r', "ua{sv}") > 0) {
        std::uint32_t node = 0;
        api.sd_bus_message_read(m, "u", &node);
        if (have_stream) {
          api.sd_bus_message_skip(m, "a{sv}");
        } else {
          have_stream = true;
          chosen.node = node;
          each_entry(api, m, [&](const std::string& property) {
            // Only "size" as (ii) is read; every other property is skipped.
            if (property != "size" || variant_contents(api, m) != "(ii)") return false;
            std::int32_t width = 0, height = 0;
            if (api.sd_bus_message_read(m, "v", "(ii)", &width, &height) < 0) return false;
            // Non-positive sizes become 0, which PipeWireStream::open takes as no size given.
            chosen.width = width > 0 ? static_cast<std::uint32_t>(width) : 0;
            chosen.height = height > 0 ? static_cast<std::uint32_t>(height) : 0;
            return true;
          });
        }
        // The exits pair with the enters in reverse: struct, array, then variant; each_entry then
        // leaves the dict entry.
        api.sd_bus_message_exit_container(m);
      }
      api.sd_bus_message_exit_container(m);
    }
    api.sd_bus_message_exit_container(m);
    return true;
  });
  // An answer without streams gives nothing, and start() reports that as a failure.
  if (!have_stream) return std::nullopt;
  return chosen;
}

// What a portal that refused a request says about it, from the results' text values.
std::string portal_word(const SdBusApi& api, sd_bus_message* m) {
  std::string word;
  // Joins every non-empty string value with "; ", whatever its key, and skips non-string values;
  // for example, "busy" and "try later" give "busy; try later".
  each_entry(api, m, [&](const std::string&) {
    std::string text;
    if (!read_text(api, m, text)) return false;
    if (!text.empty()) word += (word.empty() ? "" : "; ") + text;
    return true;
  });
  return word;
}

// Opens the options dict that every portal call ends with. request() adds handle_token and closes
// it, while open_pipewire_remote() closes it itself.
int open_options(const SdBusApi& api, sd_bus_message* m) { return api.sd_bus_message_open_container(m, 'a', "{sv}"); }

}  // namespace

// A Response awaited: filled by the signal's handler.
struct ScreenCastPortal::Pending {
  const SdBusApi* api = nullptr;
  bool answered = false;
  // Starts at 2, a code response_outcome treats as failure, so a Response whose code can't be read
  // never counts as success.
  std::uint32_t code = 2;
  BusMessage results;  // positioned at the results a{sv}

  // Only the first Response is taken, since request() may subscribe on two paths. The handler
  // keeps its own reference to the message, already read past the code, so results is left at the
  // results dict.
  static int on_response(sd_bus_message* message, void* self, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(self);
    if (pending->answered) return 0;
    pending->answered = true;
    if (pending->api->sd_bus_message_read(message, "u", &pending->code) < 0) pending->code = 2;
    pending->results = BusMessage(*pending->api, pending->api->sd_bus_message_ref(message));
    return 0;
  }
};

// A signal subscription, dropped with its scope.
class ScreenCastPortal::Slot {
 public:
  // Holds each match slot request() adds; unreferencing them when the Slot goes out of scope drops
  // the subscriptions.
  explicit Slot(const SdBusApi& api) : api_(api) {}
  ~Slot() {
    for (sd_bus_slot* slot : slots_) api_.sd_bus_slot_unref(slot);
  }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  // Returns a fresh null entry for sd_bus_match_signal to fill; the pointer is valid only until
  // the next call, which may move the vector.
  sd_bus_slot** next() {
    slots_.push_back(nullptr);
    return &slots_.back();
  }

 private:
  const SdBusApi& api_;
  std::vector<sd_bus_slot*> slots_;
};

// Asks a short-lived connection, with limit as its call timeout, for the ScreenCast interface's
// properties; for example, 500 ms becomes a 500'000 us limit. A version of 0 means NOT_AVAILABLE.
Result<PortalFeatures, CodedError> probe_screencast_portal(std::chrono::milliseconds limit) {
  TESSORIN_TRY(connection, PortalConnection::open(limit));
  const SdBusApi& api = connection->api();
  TESSORIN_TRY(reply,
               connection->call("org.freedesktop.DBus.Properties", "GetAll", [](const SdBusApi& a, sd_bus_message* m) {
                 return a.sd_bus_message_append(m, "s", kScreenCast);
               }));
  PortalFeatures features = read_features(api, reply.get());
  if (features.version == 0) {
    return CodedError{
        ErrorCode::NotAvailable,
        "The desktop portal on the session bus has no screen sharing (org.freedesktop.portal.ScreenCast)."};
  }
  return features;
}

Result<std::unique_ptr<ScreenCastPortal>, CodedError> ScreenCastPortal::open() {
  // Every call on this connection is bounded by kCallLimit.
  TESSORIN_TRY(connection, PortalConnection::open(kCallLimit));
  return std::unique_ptr<ScreenCastPortal>(new ScreenCastPortal(std::move(connection)));
}

ScreenCastPortal::~ScreenCastPortal() {
  // Runs before the members go, so the slot is released while connection_ still exists.
  if (closed_slot_ != nullptr) connection_->api().sd_bus_slot_unref(closed_slot_);
}

// The same property check as probe_screencast_portal, on this object's own connection.
Result<PortalFeatures, CodedError> ScreenCastPortal::features() {
  TESSORIN_TRY(
      reply, connection_->call("org.freedesktop.DBus.Properties", "GetAll", [](const SdBusApi& api, sd_bus_message* m) {
        return api.sd_bus_message_append(m, "s", kScreenCast);
      }));
  PortalFeatures features = read_features(connection_->api(), reply.get());
  if (features.version == 0) {
    return CodedError{
        ErrorCode::NotAvailable,
        "The desktop portal on the session bus has no screen sharing (org.freedesktop.portal.ScreenCast)."};
  }
  return features;
}

// Makes one Request-style call and waits for its Response. It returns the results, positioned at
// their dict, or no message when interrupted or when the portal closed the session; a non-zero
// code becomes response_outcome's error.
Result<std::optional<BusMessage>, CodedError> ScreenCastPortal::request(const char* member,
                                                                        const AppendArguments& append,
                                                                        bool wait_without_limit, const Wakeup* wakeup,
                                                                        const std::function<bool()>& interrupted) {
  const SdBusApi& api = connection_->api();
  const std::string token = new_handle_token();
  // The answer's path is known before the call, built from this connection's sender and a fresh
  // token.
  const std::string path = connection_->handle_path("request", token);
  Pending pending;
  pending.api = &api;
  // Declared after pending, so the subscriptions are dropped first on return and the handler can
  // never write into a Pending that is gone.
  Slot slots(api);
  // Subscribed before the call, so an answer that comes at once is not missed.
  if (api.sd_bus_match_signal(connection_->bus(), slots.next(), kPortalService, path.c_str(), kRequest, "Response",
                              &Pending::on_response, &pending) < 0) {
    return CodedError{ErrorCode::Failed, std::string("Couldn't listen for the portal's answer to ") + member + "."};
  }
  TESSORIN_TRY(reply, connection_->call(kScreenCast, member, [&](const SdBusApi& a, sd_bus_message* m) {
    int r = append(a, m);
    // The caller's append must leave the options dict open: handle_token goes into it, and the
    // close here ends it.
    if (r >= 0) r = a.sd_bus_message_append(m, "{sv}", "handle_token", "s", token.c_str());
    if (r >= 0) r = a.sd_bus_message_close_container(m);
    return r;
  }));
  const char* handle = nullptr;
  // Portals older than handle_token answer on a path of their own choosing.
  if (api.sd_bus_message_read(reply.get(), "o", &handle) >= 0 && handle != nullptr && path != handle) {
    // A second subscription; Pending ignores any Response after the first, and a failure here
    // leaves only the first path watched.
    api.sd_bus_match_signal(connection_->bus(), slots.next(), kPortalService, handle, kRequest, "Response",
                            &Pending::on_response, &pending);
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Start waits without a limit for the user's dialog, while other requests give up after
  // kCallLimit.
  if (!wait_without_limit) deadline = std::chrono::steady_clock::now() + kCallLimit;
  // A session the portal closes while its dialog is up gets no answer.
  auto done = [&] { return pending.answered || closed_by_portal_; };
  switch (connection_->wait_until(done, wakeup, interrupted, deadline)) {
    case WaitEnd::Done:
      // Done without an answer means the portal closed the session, which gives no message and no
      // error and leaves the decision to the caller.
      if (!pending.answered) return std::optional<BusMessage>();
      break;
    case WaitEnd::Interrupted:
      // An interruption also gives no message; start() tells the two cases apart by
      // closed_by_portal_.
      return std::optional<BusMessage>();
    case WaitEnd::TimedOut:
      return CodedError{ErrorCode::Failed,
                        std::string("The screen-sharing portal did not answer ") + member + " in time."};
    case WaitEnd::Broken:
      return CodedError{ErrorCode::Failed, "The connection to the session bus broke."};
  }
  // The portal's text is read only for a refusal; for code 0 the results stay untouched at their
  // dict for the caller.
  const std::string word = pending.code == 0 ? std::string() : portal_word(api, pending.results.get());
  // Code 1 gives PERMISSION_DENIED, and any other non-zero code gives FAILED.
  TESSORIN_TRY(answered, response_outcome(member, pending.code, word));
  (void)answered;
  return std::optional<BusMessage>(std::move(pending.results));
}

Result<Done, CodedError> ScreenCastPortal::create_session() {
  const std::string session_token = new_handle_token();
  // Asks for the session's path through session_handle_token and reads it back as session_handle.
  TESSORIN_TRY(answer, request(
                           "CreateSession",
                           [&](const SdBusApi& api, sd_bus_message* m) {
                             int r = open_options(api, m);
                             if (r >= 0) {
                               r = api.sd_bus_message_append(m, "{sv}", "session_handle_token", "s",
                                                             session_token.c_str());
                             }
                             return r;
                           },
                           false, nullptr, nullptr));
  const SdBusApi& api = connection_->api();
  std::string handle;
  each_entry(api, answer->get(),
             [&](const std::string& key) { return key == "session_handle" && read_text(api, answer->get(), handle); });
  // Without a handle session_ stays empty, so close() later sends nothing.
  if (handle.empty())
    return CodedError{ErrorCode::Failed, "The screen-sharing portal made a session without a handle."};
  session_ = handle;
  // A failed subscription is not an error: closed_slot_ is set back to null, leaving the
  // destructor nothing to release, and closed_by_portal_ stays false.
  if (api.sd_bus_match_signal(connection_->bus(), &closed_slot_, kPortalService, session_.c_str(), kSession, "Closed",
                              &ScreenCastPortal::on_closed, this) < 0) {
    closed_slot_ = nullptr;
  }
  return Done{};
}

// Only sets the flag, which request(), run_until() and close() read on the connection's thread.
int ScreenCastPortal::on_closed(sd_bus_message*, void* self, sd_bus_error*) {
  static_cast<ScreenCastPortal*>(self)->closed_by_portal_ = true;
  return 0;
}

Result<Done, CodedError> ScreenCastPortal::select_sources(const PortalFeatures& features, const SourceRequest& wanted) {
  // Gives 2 when the cursor is shown and 1 when it is hidden.
  const std::uint32_t cursor = wanted.show_cursor ? kCursorEmbedded : kCursorHidden;
  // A portal refuses a cursor mode it does not offer: without the one asked for, its default.
  const bool set_cursor = features.version >= 2 && (features.cursor_modes & cursor) != 0;
  // persist_mode and restore_token are sent only from version 4 on, and a token is never sent
  // without persist; version 3 with a token sends neither.
  const bool persist = features.version >= 4;
  TESSORIN_TRY(answer, request(
                           "SelectSources",
                           [&](const SdBusApi& api, sd_bus_message* m) {
                             // Needs session_ from create_session() first.
                             int r = api.sd_bus_message_append(m, "o", session_.c_str());
                             if (r >= 0) r = open_options(api, m);
                             if (r >= 0)
                               r = api.sd_bus_message_append(m, "{sv}", "types", "u", source_type_bit(wanted.kind));
                             // A single source per session.
                             if (r >= 0) r = api.sd_bus_message_append(m, "{sv}", "multiple", "b", 0);
                             if (r >= 0 && set_cursor)
                               r = api.sd_bus_message_append(m, "{sv}", "cursor_mode", "u", cursor);
                             if (r >= 0 && persist) {
                               r = api.sd_bus_message_append(m, "{sv}", "persist_mode", "u", kPersistUntilRevoked);
                             }
                             if (r >= 0 && persist && wanted.restore_token) {
                               r = api.sd_bus_message_append(m, "{sv}", "restore_token", "s",
                                                             wanted.restore_token->c_str());
                             }
                             return r;
                           },
                           false, nullptr, nullptr));
  (void)answer;
  return Done{};
}

// Waits without a limit for the dialog, and a wake with stop_requested() true ends the wait early.
// Returns no stream for a stop, and an error when the portal closed the session without a stop.
Result<std::optional<ChosenStream>, CodedError> ScreenCastPortal::start(const Wakeup& wakeup,
                                                                        const std::function<bool()>& stop_requested) {
  TESSORIN_TRY(answer, request(
                           "Start",
                           [&](const SdBusApi& api, sd_bus_message* m) {
                             // Start takes the session, a parent window identifier (empty here)
                             // and the options.
                             int r = api.sd_bus_message_append(m, "os", session_.c_str(), "");
                             if (r >= 0) r = open_options(api, m);
                             return r;
                           },
                           true, &wakeup, stop_requested));
  if (!answer) {
    // A portal closing the session while a stop is pending counts as the stop, not as an error.
    if (closed_by_portal_ && !stop_requested()) {
      return CodedError{ErrorCode::Failed, "The screen-sharing portal closed the session before a choice was made."};
    }
    return std::optional<ChosenStream>();
  }
  std::optional<ChosenStream> chosen = read_chosen(connection_->api(), answer->get());
  if (!chosen) return CodedError{ErrorCode::Failed, "The screen-sharing portal's answer named no stream."};
  return chosen;
}

// OpenPipeWireRemote is a plain method, not a Request: it closes its own options dict, and its
// reply carries the descriptor directly.
Result<int, CodedError> ScreenCastPortal::open_pipewire_remote() {
  TESSORIN_TRY(reply, connection_->call(kScreenCast, "OpenPipeWireRemote", [&](const SdBusApi& api, sd_bus_message* m) {
    int r = api.sd_bus_message_append(m, "o", session_.c_str());
    if (r >= 0) r = open_options(api, m);
    if (r >= 0) r = api.sd_bus_message_close_container(m);
    return r;
  }));
  int fd = -1;
  if (connection_->api().sd_bus_message_read(reply.get(), "h", &fd) < 0 || fd < 0) {
    return CodedError{ErrorCode::Failed, "The screen-sharing portal gave no PipeWire connection."};
  }
  // The message owns its descriptor.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    return CodedError{ErrorCode::Failed, std::string("Couldn't keep the PipeWire connection: ") + std::strerror(errno)};
  }
  // The duplicate is close-on-exec and numbered 3 or above, and the caller owns it.
  return own;
}

bool ScreenCastPortal::run_until(const Wakeup& wakeup, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Runs the bus until the portal closes the session, a wake, or the deadline. The interrupted
  // predicate is always true, so any wake returns, and only a broken connection gives false.
  return connection_->wait_until([this] { return closed_by_portal_; }, &wakeup, [] { return true; }, deadline) !=
         WaitEnd::Broken;
}

void ScreenCastPortal::close() {
  // Sends Close at most once and only for a session that exists and that the portal has not closed
  // itself; no answer is awaited.
  if (session_.empty() || closed_by_portal_ || close_sent_) return;
  close_sent_ = true;
  connection_->send(session_.c_str(), kSession, "Close");
}

}  // namespace tessorin::capture::linux_backend::pipewire
