#include "screen_stream.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "backends/linux/frame_composer.hpp"
#include "clock.hpp"
#include "frame_pacer.hpp"
#include "linux/display_reach.hpp"
#include "screen_grabber.hpp"
#include "screen_watcher.hpp"
#include "session_thread.hpp"
#include "source_ids.hpp"
#include "source_listing.hpp"
#include "window_cover.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

constexpr const char* kThreadName = "tessorin-x11-screen";
constexpr double kMonitorPollUs = 1e6;
// A stop waits this long for a frame in progress before it cuts the connection, and returns
// after the limit whatever the thread does.
constexpr std::chrono::milliseconds kStopGrace{100};
constexpr std::chrono::milliseconds kStopLimit{5000};
// Frames lent out as segments come back when the host collects their Buffers, and it collects in
// batches: once external memory has grown by some tens of megabytes (64 MiB in V8). So a stream
// may have that much lent out, plus a margin for the collection's own delay, and at least
// kMinLentSegments frames (the in-flight limit); one more segment is always free to grab into.
constexpr std::size_t kLentBytes = std::size_t{128} << 20;
constexpr std::size_t kMinLentSegments = 3;

std::size_t lent_segments(const Rect& grabbed) {
  const std::size_t bytes = std::max<std::size_t>(std::size_t{grabbed.width} * grabbed.height * 4, 1);
  return std::max(kMinLentSegments, (kLentBytes + bytes - 1) / bytes);
}

CodedError not_on_screen(const std::string& id) {
  return CodedError{ErrorCode::SourceNotFound, id + " is not on screen any more."};
}

// The pointer's picture, fetched when the server says it changed.
struct CursorState {
  CursorImage image;
  bool stale = true;
};

void refresh_cursor(const XcbConnection& x, CursorState& cursor) {
  const X11Api& api = x11();
  auto reply = x.reply<xcb_xfixes_get_cursor_image_reply_t>(api.xcb_xfixes_get_cursor_image(x.get()));
  cursor.stale = false;
  if (!reply) return;
  const std::uint32_t* pixels = api.xcb_xfixes_get_cursor_image_cursor_image(reply.get());
  cursor.image.width = reply->width;
  cursor.image.height = reply->height;
  cursor.image.hot_x = reply->xhot;
  cursor.image.hot_y = reply->yhot;
  cursor.image.serial = reply->cursor_serial;
  cursor.image.argb.assign(pixels, pixels + std::size_t{reply->width} * reply->height);
}

// One frame's result: a frame, nothing this time (a resize race), or why the source is lost.
struct Produced {
  std::optional<Frame> frame;
  std::optional<std::string> lost;
};

class Stream {
 public:
  Stream(std::unique_ptr<XcbConnection> x, SourceIdKind kind, std::uint32_t number, Rect rect, FrameSize frame,
         const ScreenOptions& options, std::shared_ptr<ScreenEventSink> sink,
         std::shared_ptr<const ExcludedSet> excluded, std::size_t max_lent)
      : x_(std::move(x)),
        kind_(kind),
        number_(number),
        rect_(rect),
        frame_(frame),
        options_(options),
        sink_(std::move(sink)),
        excluded_(std::move(excluded)),
        watcher_(*x_, kind == SourceIdKind::Window ? number : xcb_window_t{XCB_WINDOW_NONE}),
        grabber_(*x_, max_lent) {}

  ~Stream() {
    const X11Api& api = x11();
    if (damage_ != 0) api.xcb_damage_destroy(x_->get(), damage_);
    if (kind_ == SourceIdKind::Window && redirected_) {
      api.xcb_composite_unredirect_window(x_->get(), number_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    api.xcb_flush(x_->get());
  }

  const XcbConnection& connection() const { return *x_; }

  // Everything that can fail before the first frame, on the starting thread.
  Result<Done, CodedError> prepare() {
    const X11Api& api = x11();
    xcb_connection_t* c = x_->get();
    TESSORIN_TRY(prepared, grabber_.prepare(std::size_t{rect_.width} * rect_.height * 4));
    (void)prepared;
    const bool window = kind_ == SourceIdKind::Window;
    const xcb_window_t watched = window ? number_ : x_->root();
    if (window) {
      if (!x_->has_extension(api.xcb_composite_id)) {
        return CodedError{ErrorCode::NotAvailable,
                          "The X server lacks the Composite extension, which window capture needs."};
      }
      x_->reply<xcb_composite_query_version_reply_t>(api.xcb_composite_query_version(c, 0, 2));
      // Redirected, the window keeps its own pixels even where others cover it.
      api.xcb_composite_redirect_window(c, number_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      redirected_ = true;
      const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      if (!x_->check(api.xcb_change_window_attributes_checked(c, number_, XCB_CW_EVENT_MASK, &mask))) {
        return not_on_screen(window_source_id(number_));
      }
    }
    if (x_->has_extension(api.xcb_randr_id)) {
      x_->reply<xcb_randr_query_version_reply_t>(api.xcb_randr_query_version(c, 1, 5));
      api.xcb_randr_select_input(c, x_->root(),
                                 XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                     XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
      watcher_.listen_for_randr(x_->first_event(api.xcb_randr_id));
    }
    if (x_->has_extension(api.xcb_damage_id) &&
        x_->reply<xcb_damage_query_version_reply_t>(api.xcb_damage_query_version(c, 1, 1))) {
      damage_ = api.xcb_generate_id(c);
      api.xcb_damage_create(c, damage_, watched, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      watcher_.listen_for_damage(x_->first_event(api.xcb_damage_id));
    }
    if (options_.show_cursor && x_->has_extension(api.xcb_xfixes_id) &&
        x_->reply<xcb_xfixes_query_version_reply_t>(api.xcb_xfixes_query_version(c, 4, 0))) {
      api.xcb_xfixes_select_cursor_input(c, x_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
      watcher_.listen_for_cursor(x_->first_event(api.xcb_xfixes_id));
      cursor_ = CursorState{};
    }
    api.xcb_flush(c);
    if (x_->broken()) return linux_runtime::display_refused(linux_runtime::DisplayEnvironment::current());
    return Done{};
  }

  // The thread's body: one frame per interval until stopped or the source is lost.
  void run(StopSignal& stop) {
    FramePacer pacer(1e6 / clamp_frame_rate(options_.fps));
    for (;;) {
      const double wait_us = pacer.due_us() - clock::now_us();
      if (wait_us > 0 && !stop.sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(wait_us)))) return;
      if (stop.requested()) return;
      const double now = clock::now_us();
      // Due now, so let through; the schedule moves on by one interval, or to now after a pause.
      pacer.accept(now);
      if (std::optional<std::string> lost = follow_events()) return lose(stop, *lost);
      // A frame the sink would drop is neither grabbed nor converted: it becomes the same gap in
      // the sequence without costing its pixels.
      if (!sink_->accepts_frame()) {
        ++sequence_;
        continue;
      }
      Produced produced = produce(now);
      if (stop.requested()) return;
      if (produced.lost) return lose(stop, *produced.lost);
      if (produced.frame) sink_->deliver(std::move(*produced.frame));
    }
  }

  // One frame now, on the calling thread (thumbnails).
  Result<Frame, std::string> grab_once() {
    for (int attempt = 0; attempt < 3; attempt++) {
      Produced produced = produce(clock::now_us());
      if (produced.lost) return *produced.lost;
      if (produced.frame) return std::move(*produced.frame);
    }
    return std::string("The source kept changing size.");
  }

 private:
  void lose(const StopSignal& stop, const std::string& why) {
    // A stop that cut the connection is no loss.
    if (stop.requested()) return;
    sink_->deliver(CodedError{ErrorCode::SourceLost, "Recording stopped: " + why});
  }

  std::optional<std::string> connection_lost() const {
    if (x_->stopped_answering()) return "The X server stopped answering.";
    return "The X server closed the connection.";
  }

  // Takes in what the server said; returns why the source is gone, if it is.
  std::optional<std::string> follow_events() {
    const ScreenNews news = watcher_.read();
    if (x_->broken()) return connection_lost();
    dirty_ = dirty_ || news.damaged;
    if (cursor_ && news.cursor_changed) cursor_->stale = true;
    if (kind_ == SourceIdKind::Window) {
      if (news.destroyed) return "The window was closed.";
      if (news.unmapped) {
        if (!window_rect(*x_, number_)) return "The window was closed.";
        if (window_hidden(*x_, number_)) return "The window was minimized.";
      }
      return std::nullopt;
    }
    // Not every change of the monitor list is announced (a monitor that a client deletes sends
    // no RandR event on some servers), so the list is also read once a second.
    const double now = clock::now_us();
    if (news.monitors_changed || now - monitors_read_us_ >= kMonitorPollUs) return follow_monitor(now);
    return std::nullopt;
  }

  std::optional<std::string> follow_monitor(double now_us) {
    monitors_read_us_ = now_us;
    const std::vector<Monitor> monitors = list_monitors(*x_);
    if (x_->broken()) return connection_lost();
    const auto found =
        std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.number == number_; });
    if (found == monitors.end()) return "The display was disconnected.";
    if (!(found->rect == rect_)) {
      rect_ = found->rect;
      dirty_ = true;
    }
    return std::nullopt;
  }

  Produced produce(double now_us) {
    const X11Api& api = x11();
    xcb_connection_t* c = x_->get();
    const bool window = kind_ == SourceIdKind::Window;
    std::vector<Rect> covers;
    const std::set<std::uint64_t> excluded = window ? std::set<std::uint64_t>{} : excluded_->snapshot();
    // Excluded windows: where they are and what the screen shows must be read in one piece, so
    // no other client runs in between; and the grab is never skipped, since their move may not
    // have been reported yet.
    const bool hold_server = !excluded.empty();
    if (hold_server) {
      api.xcb_grab_server(c);
      covers = cover_.visible_parts(*x_, excluded);
    }
    xcb_query_pointer_cookie_t pointer{};
    xcb_translate_coordinates_cookie_t origin{};
    if (cursor_) {
      pointer = api.xcb_query_pointer(c, x_->root());
      // The window's own picture starts at its position on the root.
      if (window) origin = api.xcb_translate_coordinates(c, number_, x_->root(), 0, 0);
    }
    GrabOutcome outcome = GrabOutcome::Grabbed;
    if (dirty_ || hold_server || !has_picture_) {
      // Changes from here on count for the next frame.
      if (damage_ != 0) api.xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
      dirty_ = false;
      outcome = window ? grabber_.grab_window(number_) : grabber_.grab_root(rect_);
    }
    if (hold_server) api.xcb_ungrab_server(c);
    // Other clients wait until the ungrab is sent.
    api.xcb_flush(c);
    std::optional<PointerOnPicture> pointer_on;
    if (cursor_) {
      auto at = x_->reply<xcb_query_pointer_reply_t>(pointer);
      auto window_origin = window ? x_->reply<xcb_translate_coordinates_reply_t>(origin) : nullptr;
      const std::int64_t origin_x = window ? (window_origin ? window_origin->dst_x : 0) : rect_.x;
      const std::int64_t origin_y = window ? (window_origin ? window_origin->dst_y : 0) : rect_.y;
      if (at && at->same_screen) pointer_on = PointerOnPicture{at->root_x - origin_x, at->root_y - origin_y, nullptr};
    }
    if (x_->broken()) return {std::nullopt, connection_lost()};
    switch (outcome) {
      case GrabOutcome::Grabbed:
        break;
      case GrabOutcome::Gone:
        return {std::nullopt, window ? "The window was closed." : "The display can't be read."};
      case GrabOutcome::Hidden:
        return {std::nullopt, "The window was minimized."};
      case GrabOutcome::Raced: {
        // The source changed under the grab: a display whose monitor is gone is lost, anything
        // else is read again next frame.
        dirty_ = true;
        if (!window) {
          if (std::optional<std::string> lost = follow_monitor(now_us)) return {std::nullopt, lost};
        }
        return {};
      }
    }
    has_picture_ = true;
    if (cursor_ && cursor_->stale) refresh_cursor(*x_, *cursor_);
    if (pointer_on) pointer_on->image = &cursor_->image;

    Composition composition{frame_, options_.format, {}, pointer_on};
    for (const Rect& cover : covers) {
      composition.covers.push_back({std::int64_t{cover.x} - rect_.x, std::int64_t{cover.y} - rect_.y,
                                    std::int64_t{cover.x} - rect_.x + cover.width,
                                    std::int64_t{cover.y} - rect_.y + cover.height});
    }
    Result<ByteBuffer, std::string> pixels = frame_pixels(composition);
    if (!pixels) return {std::nullopt, pixels.error()};
    return {composed_frame(std::move(pixels).value(), composition, now_us, sequence_++), std::nullopt};
  }

  // The frame's bytes: the grabbed picture itself, lent, where the frame can be made in it and
  // the pool is not dry; else a copy.
  Result<ByteBuffer, std::string> frame_pixels(const Composition& composition) {
    const PictureView picture = grabber_.picture();
    if (FrameComposer::fits_in_place(picture, composition)) {
      const bool draws = (composition.pointer && composition.pointer->image != nullptr) || !composition.covers.empty();
      if (grabber_.picture_lent()) {
        // Earlier frames hold the picture: it can be lent again as it is, never drawn on.
        if (!draws) {
          if (std::optional<ByteBuffer> again = grabber_.lend_picture()) return std::move(*again);
        }
      } else if (grabber_.can_lend_picture()) {
        // A cursor drawn into the picture is in it for good: the next frame is grabbed anew.
        if (FrameComposer::compose_in_place(grabber_.writable_picture(), composition, grabber_.picture_opaque()))
          dirty_ = true;
        if (std::optional<ByteBuffer> lent = grabber_.lend_picture()) return std::move(*lent);
      }
    }
    return composer_.compose(picture, composition);
  }

  std::unique_ptr<XcbConnection> x_;
  const SourceIdKind kind_;
  const std::uint32_t number_;
  Rect rect_;  // display: the monitor on the root; window: its size (x, y unused)
  const FrameSize frame_;
  const ScreenOptions options_;
  const std::shared_ptr<ScreenEventSink> sink_;
  const std::shared_ptr<const ExcludedSet> excluded_;
  ScreenWatcher watcher_;
  ScreenGrabber grabber_;
  FrameComposer composer_;
  WindowCover cover_;
  std::optional<CursorState> cursor_;
  xcb_damage_damage_t damage_ = 0;
  double monitors_read_us_ = 0;
  bool redirected_ = false;
  bool dirty_ = true;
  bool has_picture_ = false;
  std::uint32_t sequence_ = 0;
};

class X11ScreenSession final : public CaptureSession {
 public:
  X11ScreenSession(std::shared_ptr<Stream> stream, SessionThread thread)
      : stream_(std::move(stream)), thread_(std::move(thread)) {}
  ~X11ScreenSession() override { stop(); }
  // A thread waiting on a frozen server is cut loose by shutting its connection down.
  void stop() override {
    thread_.stop_within(
        kStopGrace, [stream = stream_] { stream->connection().interrupt(); }, kStopLimit);
  }

 private:
  std::shared_ptr<Stream> stream_;
  SessionThread thread_;
};

// The stream of a source, prepared and ready to run.
Result<std::shared_ptr<Stream>, CodedError> open_stream(const std::string& source_id, const ScreenOptions& options,
                                                        std::shared_ptr<ScreenEventSink> sink,
                                                        std::shared_ptr<const ExcludedSet> excluded, bool lend_frames) {
  TESSORIN_TRY(x, open_x11());
  const std::optional<SourceIdNumber> parsed = parse_source_id(source_id);
  if (!parsed) return not_on_screen(source_id);
  Rect rect;
  if (parsed->kind == SourceIdKind::Display) {
    const std::vector<Monitor> monitors = list_monitors(*x);
    const auto found =
        std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.number == parsed->number; });
    if (found == monitors.end()) return not_on_screen(source_id);
    rect = found->rect;
  } else {
    if (parsed->number == 0 || window_hidden(*x, parsed->number)) return not_on_screen(source_id);
    const std::optional<Rect> at = window_rect(*x, parsed->number);
    if (!at || at->width == 0 || at->height == 0) return not_on_screen(source_id);
    rect = {0, 0, at->width, at->height};
  }
  if (x->broken()) return linux_runtime::display_refused(linux_runtime::DisplayEnvironment::current());
  const FrameSize frame = fit_size(rect.width, rect.height, options.max_width, options.max_height);
  auto stream = std::make_shared<Stream>(std::move(x), parsed->kind, parsed->number, rect, frame, options,
                                         std::move(sink), std::move(excluded), lend_frames ? lent_segments(rect) : 0);
  TESSORIN_TRY(prepared, stream->prepare());
  (void)prepared;
  return stream;
}

// Thumbnails need no sink: their one frame is returned.
class NoSink final : public ScreenEventSink {
 public:
  void deliver(ScreenEvent) override {}
};

}  // namespace

Result<Frame, CodedError> grab_thumbnail(const std::string& source_id, std::uint32_t max_width,
                                         std::uint32_t max_height, std::shared_ptr<const ExcludedSet> excluded) {
  ScreenOptions options;
  options.max_width = max_width;
  options.max_height = max_height;
  options.format = PixelFormat::Bgra;
  options.show_cursor = false;
  // A thumbnail is a copy: nothing of the stream outlives the call.
  TESSORIN_TRY(stream, open_stream(source_id, options, std::make_shared<NoSink>(), std::move(excluded), false));
  Result<Frame, std::string> frame = stream->grab_once();
  if (!frame) return CodedError{ErrorCode::SourceLost, "Recording stopped: " + frame.error()};
  return std::move(frame).value();
}

Result<std::unique_ptr<CaptureSession>, CodedError> start_screen_stream(const std::string& source_id,
                                                                        const ScreenOptions& options,
                                                                        std::shared_ptr<ScreenEventSink> sink,
                                                                        std::shared_ptr<const ExcludedSet> excluded) {
  TESSORIN_TRY(stream, open_stream(source_id, options, std::move(sink), std::move(excluded), true));
  Result<SessionThread, std::string> thread =
      SessionThread::start(kThreadName, [stream](StopSignal& stop) { stream->run(stop); });
  if (!thread) return CodedError{ErrorCode::Failed, "could not start a capture thread: " + thread.error()};
  return std::unique_ptr<CaptureSession>(new X11ScreenSession(std::move(stream), std::move(thread).value()));
}

}  // namespace tessorin::capture::linux_backend::x11
