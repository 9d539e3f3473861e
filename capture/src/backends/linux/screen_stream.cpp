/*
 * Captures one X11 monitor or one window as a timed run of frames, or as a single thumbnail frame.
 * open_stream opens a connection, resolves the source id to a rectangle and a fitted frame size,
 * and Stream::prepare sets up the shared-memory segment and subscribes to the Composite, RandR,
 * Damage and XFixes events the server offers. start_screen_stream then runs Stream::run on a named
 * thread, while grab_thumbnail calls grab_once on the caller's thread. On each tick the stream
 * drains X events to learn of size changes, damage, cursor changes and a lost source, then produce
 * grabs only when something changed, scales, draws the cursor, fills over excluded windows and
 * converts to the requested format. The Stream is shared between the session and the thread's
 * lambda, and stopping sets a mutex-guarded flag and joins the thread.
 */
#include "screen_stream.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "clock.hpp"
#include "linux/display_reach.hpp"
#include "picture_ops.hpp"
#include "picture_scaler.hpp"
#include "pixels.hpp"
#include "shm_segment.hpp"
#include "source_ids.hpp"
#include "source_listing.hpp"
#include "thread_annotations.hpp"
#include "threads.hpp"
#include "window_cover.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::x11 {
namespace {

constexpr const char* kThreadName = "tessorin-x11-screen";
// Displays re-read the monitor list at most once per this many microseconds (one second), whether
// or not RandR reported a change.
constexpr double kMonitorPollUs = 1e6;

// Used for ids that fail before capture begins; losses after that go through Stream::lose as
// SourceLost.
CodedError not_on_screen(const std::string& id) {
  return CodedError{ErrorCode::SourceNotFound, id + " is not on screen any more."};
}

// The pointer's picture, fetched when the server says it changed.
struct CursorState {
  CursorImage image;
  // Starts true so the first frame fetches the pointer's picture.
  bool stale = true;
};

// Fetches the XFixes cursor image with a blocking round trip. stale is cleared even when the reply
// fails, so a failing request is not repeated on every frame until the next cursor-change event,
// and the previous image is then kept.
void refresh_cursor(const X11Connection& x, CursorState& cursor) {
  const XcbApi& api = x.api();
  Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
      api.xfixes_get_cursor_image_reply(x.get(), api.xfixes_get_cursor_image(x.get()), nullptr));
  cursor.stale = false;
  if (!reply) return;
  const std::uint32_t* pixels = api.xfixes_get_cursor_image_cursor_image(reply.get());
  cursor.image.width = reply->width;
  cursor.image.height = reply->height;
  cursor.image.hot_x = reply->xhot;
  cursor.image.hot_y = reply->yhot;
  cursor.image.serial = reply->cursor_serial;
  // width × height 32-bit ARGB values, widened to size_t before the multiply; a 32×32 cursor gives
  // 1024 values.
  cursor.image.argb.assign(pixels, pixels + std::size_t{reply->width} * reply->height);
}

// Owns one X connection and all per-source capture state. run() uses it from the capture thread;
// grab_once() uses it from the caller's thread without run(); only stopping_ is shared between
// threads and guarded by mutex_.
class Stream {
 public:
  Stream(std::unique_ptr<X11Connection> x, SourceIdKind kind, std::uint32_t number, Rect rect, FrameSize frame,
         const ScreenOptions& options, std::shared_ptr<ScreenEventSink> sink,
         std::shared_ptr<const ExcludedSet> excluded)
      : x_(std::move(x)),
        kind_(kind),
        number_(number),
        rect_(rect),
        frame_(frame),
        options_(options),
        sink_(std::move(sink)),
        excluded_(std::move(excluded)) {}

  // Damage object and redirection are undone, and the flush sends those requests before the
  // X11Connection member is destroyed after this body.
  ~Stream() {
    const XcbApi& api = x_->api();
    if (damage_ != 0) api.damage_destroy(x_->get(), damage_);
    if (kind_ == SourceIdKind::Window && redirected_) {
      api.composite_unredirect_window(x_->get(), number_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    }
    segment_.reset();
    api.flush(x_->get());
  }

  // Everything that can fail before the first frame, on the starting thread.
  Result<Done, CodedError> prepare() {
    const XcbApi& api = x_->api();
    xcb_connection_t* c = x_->get();
    // Four bytes per pixel for the BGRA grab: a 1920×1080 source needs 8,294,400 bytes.
    // ensure_segment grows it later when the source grows.
    TESSORIN_TRY(segment, ShmSegment::create(*x_, std::size_t{rect_.width} * rect_.height * 4));
    segment_ = std::move(segment);
    // Damage is tracked on the window itself or, for a display, on the whole root.
    const xcb_window_t watched = kind_ == SourceIdKind::Window ? number_ : x_->root();
    if (kind_ == SourceIdKind::Window) {
      if (!x_->has_extension(api.composite_id)) {
        return CodedError{ErrorCode::NotAvailable,
                          "The X server lacks the Composite extension, which window capture needs."};
      }
      Reply<xcb_composite_query_version_reply_t> version(
          api.composite_query_version_reply(c, api.composite_query_version(c, 0, 2), nullptr));
      // Redirected, the window keeps its own pixels even where others cover it.
      api.composite_redirect_window(c, number_, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
      redirected_ = true;
      // StructureNotify brings the DestroyNotify, UnmapNotify and ConfigureNotify events that
      // read_events checks against number_. The request is checked, so an error here means the
      // window id no longer exists.
      const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      xcb_generic_error_t* error =
          api.request_check(c, api.change_window_attributes_checked(c, number_, XCB_CW_EVENT_MASK, &mask));
      if (error != nullptr) {
        std::free(error);
        return CodedError{ErrorCode::SourceNotFound, window_source_id(number_) + " is not on screen any more."};
      }
    } else if (x_->has_extension(api.randr_id)) {
      Reply<xcb_randr_query_version_reply_t> version(
          api.randr_query_version_reply(c, api.randr_query_version(c, 1, 5), nullptr));
      api.randr_select_input(c, x_->root(),
                             XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                 XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
      // The extension's event base: read_events compares event types as offsets from it.
      randr_event_ = x_->first_event(api.randr_id);
    }
    if (x_->has_extension(api.damage_id)) {
      Reply<xcb_damage_query_version_reply_t> version(
          api.damage_query_version_reply(c, api.damage_query_version(c, 1, 1), nullptr));
      if (version) {
        damage_ = api.generate_id(c);
        // NON_EMPTY reports once when the damaged region goes from empty to non-empty; produce
        // empties it with damage_subtract before each grab, re-arming the report.
        api.damage_create(c, damage_, watched, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        damage_event_ = x_->first_event(api.damage_id);
      }
    }
    // cursor_ is engaged only when a cursor was asked for and XFixes answered; left empty, no
    // pointer is queried or drawn.
    if (options_.show_cursor && x_->has_extension(api.xfixes_id)) {
      Reply<xcb_xfixes_query_version_reply_t> version(
          api.xfixes_query_version_reply(c, api.xfixes_query_version(c, 4, 0), nullptr));
      if (version) {
        api.xfixes_select_cursor_input(c, x_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        cursor_event_ = x_->first_event(api.xfixes_id);
        cursor_ = CursorState{};
      }
    }
    api.flush(c);
    // Request failures up to here show as a broken connection after the flush, reported as the
    // display refusing the client.
    if (x_->broken()) return linux_runtime::display_refused(linux_runtime::DisplayEnvironment::current());
    return Done{};
  }

  // The thread's body: one frame per interval until stopped or the source is lost.
  void run() {
    // For a clamped rate of 30 fps, interval_us is 33,333.3 µs.
    const double interval_us = 1e6 / clamp_frame_rate(options_.fps);
    // The first frame is due at once.
    double due_us = clock::now_us();
    // Ends when request_stop has been called; a lost source ends it from inside the loop.
    while (wait_until(due_us)) {
      const double now = clock::now_us();
      // As on macOS: the schedule moves on by one interval, or to now after a pause.
      due_us = std::max(due_us + interval_us, now);
      // Events are drained on every tick, including ticks whose frame is skipped, so a lost source
      // is noticed even while the sink refuses frames.
      if (std::optional<std::string> lost = read_events()) {
        lose(*lost);
        return;
      }
      // A frame the sink would drop is neither grabbed nor converted: it becomes the same gap in
      // the sequence without costing its pixels.
      if (!sink_->accepts_frame()) {
        // The skipped number is never reused, so the consumer sees a gap in frame.sequence.
        ++sequence_;
        continue;
      }
      Result<Frame, std::string> frame = produce(now);
      // After the single SourceLost event the thread returns, and nothing more reaches the sink.
      if (!frame) {
        lose(frame.error());
        return;
      }
      sink_->deliver(std::move(frame).value());
    }
  }

  // One frame now, on the calling thread (thumbnails).
  Result<Frame, std::string> grab_once() { return produce(clock::now_us()); }

  // The flag is set under the mutex before the notify, so a run() between its check of stopping_
  // and its wait cannot miss the wake.
  void request_stop() {
    {
      MutexLock lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
  }

 private:
  // Returns at once when the deadline has already passed; otherwise sleeps up to the remaining
  // time (5 ms ahead waits at most 5000 µs), waking early only when stopping_ turns true. Returns
  // false once a stop has been asked.
  bool wait_until(double deadline_us) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    const double wait_us = deadline_us - clock::now_us();
    if (wait_us > 0) {
      wake_.wait_for(mutex_, std::chrono::microseconds(static_cast<std::int64_t>(wait_us)),
                     [this]() REQUIRES(mutex_) { return stopping_; });
    }
    return !stopping_;
  }

  // Delivered once; every caller of lose in run() returns right after.
  void lose(const std::string& why) { sink_->deliver(CodedError{ErrorCode::SourceLost, "Recording stopped: " + why}); }

  // Takes every event that arrived; returns why the source is gone, if it is.
  std::optional<std::string> read_events() {
    const XcbApi& api = x_->api();
    bool unmapped = false;
    bool destroyed = false;
    bool monitors_changed = false;
    while (xcb_generic_event_t* event = api.poll_for_event(x_->get())) {
      // The top bit marks events sent by another client with SendEvent; it is masked off so those
      // match by type too.
      const std::uint8_t type = event->response_type & 0x7f;
      // The damage_ check keeps an absent extension, whose base stays 0, from matching core event
      // types.
      if (damage_ != 0 && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
        dirty_ = true;
      } else if (cursor_ && type == cursor_event_ + XCB_XFIXES_CURSOR_NOTIFY) {
        cursor_->stale = true;
      } else if (randr_event_ != 0 &&
                 (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY)) {
        monitors_changed = true;
      } else if (type == XCB_DESTROY_NOTIFY) {
        // For a display number_ is a monitor number; destroyed and unmapped are only acted on
        // below for windows.
        destroyed = destroyed || reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == number_;
      } else if (type == XCB_UNMAP_NOTIFY) {
        unmapped = unmapped || reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == number_;
      } else if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        if (configure->window == number_) {
          // Only the size is kept: for a window, rect_.x and rect_.y stay 0 and are not used for
          // grabbing.
          rect_.width = configure->width;
          rect_.height = configure->height;
        }
      }
      // xcb allocates each event with malloc; each one is freed here after it is inspected.
      std::free(event);
    }
    if (x_->broken()) return "The X server closed the connection.";
    if (kind_ == SourceIdKind::Window) {
      if (destroyed) return "The window was closed.";
      // An unmapped window that still has a rectangle is reported as minimized, one without as
      // closed; either ends the recording.
      if (unmapped) return window_rect(*x_, number_) ? "The window was minimized." : "The window was closed.";
    }
    // Not every change of the monitor list is announced (a monitor that a client deletes sends
    // no RandR event on some servers), so the list is also read once a second.
    const double now = clock::now_us();
    // monitors_read_us_ starts at 0, so the first call always reads the list.
    if (kind_ == SourceIdKind::Display && now - monitors_read_us_ >= kMonitorPollUs) monitors_changed = true;
    if (monitors_changed) {
      monitors_read_us_ = now;
      const std::vector<Monitor> monitors = list_monitors(*x_);
      const auto found =
          std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.number == number_; });
      if (found == monitors.end()) return "The display was disconnected.";
      // A move or resize of the monitor takes effect at the next grab; frame_ stays as first
      // fitted, so the scale factors in produce adapt instead.
      if (!(found->rect == rect_)) {
        rect_ = found->rect;
        dirty_ = true;
      }
    }
    return std::nullopt;
  }

  // Makes sure the segment holds a w × h grab.
  bool ensure_segment(std::uint32_t width, std::uint32_t height) {
    const std::size_t bytes = std::size_t{width} * height * 4;
    // The segment only grows: a smaller grab reuses the larger segment, and the size check passes.
    if (segment_ && segment_->size() >= bytes) return true;
    // The old segment goes before the new one is created, so both are never held at once; on
    // failure segment_ is left empty.
    segment_.reset();
    Result<std::unique_ptr<ShmSegment>, CodedError> segment = ShmSegment::create(*x_, bytes);
    if (!segment) return false;
    segment_ = std::move(segment).value();
    return true;
  }

  Result<Frame, std::string> produce(double now_us) {
    const XcbApi& api = x_->api();
    xcb_connection_t* c = x_->get();
    const std::uint32_t width = rect_.width;
    const std::uint32_t height = rect_.height;
    // A window configured down to zero width or height ends the recording here.
    if (width == 0 || height == 0) return std::string("The source has no pixels left.");
    if (!ensure_segment(width, height)) return std::string("The X server stopped sharing memory.");

    std::vector<Rect> covers;
    const bool window = kind_ == SourceIdKind::Window;
    // Exclusions apply only to displays, whose grab from the root can show other windows; the set
    // is copied once per frame.
    const std::set<std::uint64_t> excluded = window ? std::set<std::uint64_t>{} : excluded_->snapshot();
    // Excluded windows: where they are and what the screen shows must be read in one piece, so
    // no other client runs in between; and the grab is never skipped, since their move may not
    // have been reported yet.
    const bool hold_server = !excluded.empty();
    if (hold_server) {
      // The server grab blocks every other client until the ungrab below, and no path between the
      // two returns early.
      api.grab_server(c);
      covers = cover_.visible_parts(*x_, excluded);
    }
    xcb_query_pointer_cookie_t pointer{};
    // The pointer request goes out before the grab and its reply is read after the flush, so the
    // round trip overlaps the grab.
    if (cursor_) pointer = api.query_pointer(c, x_->root());
    bool grabbed = true;
    // With no damage, no exclusions and a picture already held, no grab is made and the segment's
    // last picture is converted again.
    if (dirty_ || hold_server || !has_picture_) {
      // Changes from here on count for the next frame.
      if (damage_ != 0) api.damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
      dirty_ = false;
      if (window) {
        const xcb_pixmap_t pixmap = api.generate_id(c);
        api.composite_name_window_pixmap_checked(c, number_, pixmap);
        grabbed = grab_into(*x_, *segment_, pixmap, 0, 0, width, height);
        // The named pixmap is only needed for this one grab and is freed right after it.
        api.free_pixmap(c, pixmap);
      } else {
        // A display grabs from the root at the monitor's offset.
        grabbed = grab_into(*x_, *segment_, x_->root(), rect_.x, rect_.y, width, height);
      }
    }
    if (hold_server) api.ungrab_server(c);
    api.flush(c);
    std::optional<std::pair<std::int64_t, std::int64_t>> pointer_at;
    if (cursor_) {
      Reply<xcb_query_pointer_reply_t> reply(api.query_pointer_reply(c, pointer, nullptr));
      if (reply && reply->same_screen) pointer_at = std::make_pair(reply->root_x, reply->root_y);
    }
    if (!grabbed) {
      if (window)
        return std::string(window_rect(*x_, number_) ? "The window was minimized." : "The window was closed.");
      // The screen shrank under the grab; the next events say how.
      dirty_ = true;
      // With an earlier picture, the segment's previous contents are delivered for this frame
      // instead.
      if (!has_picture_) return std::string("The display can't be read.");
    }
    has_picture_ = true;
    // The cursor image is fetched only after a change event, and after the server grab has been
    // released.
    if (cursor_ && cursor_->stale) refresh_cursor(*x_, *cursor_);

    const PictureView source{segment_->data(), width, height};
    ByteBuffer pixels = ByteBuffer::allocate(frame_byte_size(frame_.width, frame_.height, options_.format));
    // frame_byte_size depends on the output format; an empty buffer is taken as an allocation
    // failure.
    if (pixels.empty()) return std::string("There is no memory left for frames.");
    const bool same_size = frame_.width == width && frame_.height == height;
    // Frame pixels per source pixel: a 3840-wide source fitted to a 1920-wide frame gives 0.5.
    const double sx = double(frame_.width) / width;
    const double sy = double(frame_.height) / height;
    // Source rectangle to frame pixels, rounded outwards so a cover never shrinks.
    auto to_frame = [&](const Rect& r) {
      // With sx = 0.5 on a monitor at x = 0, a cover at x = 100 of width 3 maps to left floor(50)
      // = 50 and right ceil(51.5) = 52.
      const double left = (r.x - rect_.x) * sx, top = (r.y - rect_.y) * sy;
      return PixelRect{static_cast<std::int64_t>(std::floor(left)), static_cast<std::int64_t>(std::floor(top)),
                       static_cast<std::int64_t>(std::ceil(left + r.width * sx)),
                       static_cast<std::int64_t>(std::ceil(top + r.height * sy))};
    };
    std::optional<std::pair<std::int64_t, std::int64_t>> cursor_at;
    if (pointer_at && cursor_ && !cursor_->image.argb.empty()) {
      std::int64_t origin_x = rect_.x;
      std::int64_t origin_y = rect_.y;
      if (window) {
        // The window's own picture starts at its position on the root.
        const std::optional<Rect> at = window_rect(*x_, number_);
        // The window's current root position; 0, 0 when it can no longer be read.
        origin_x = at ? at->x : 0;
        origin_y = at ? at->y : 0;
      }
      // Pointer at (1000, 500) on a monitor at (0, 0) with sx = sy = 0.5 and hot spot (4, 4) draws
      // the cursor image from (496, 246).
      cursor_at = std::make_pair(
          static_cast<std::int64_t>(std::floor((pointer_at->first - origin_x) * sx)) - cursor_->image.hot_x,
          static_cast<std::int64_t>(std::floor((pointer_at->second - origin_y) * sy)) - cursor_->image.hot_y);
    }
    // Same-size NV12 converts straight from the segment with no BGRA copy; cursor and covers are
    // then drawn onto the NV12 planes.
    if (same_size && options_.format == PixelFormat::Nv12) {
      bgra_to_nv12_into(source.pixels, segment_->size(), width, height, pixels.data(), pixels.size());
      if (cursor_at) draw_cursor_nv12(pixels.data(), source, cursor_->image, cursor_at->first, cursor_at->second);
      for (const Rect& cover : covers) fill_nv12(pixels.data(), width, height, to_frame(cover));
    } else {
      std::uint8_t* bgra = pixels.data();
      if (options_.format == PixelFormat::Nv12) {
        // scaled_ is reused across frames as BGRA scratch when the output is NV12.
        scaled_.resize(std::size_t{frame_.width} * frame_.height * 4);
        bgra = scaled_.data();
      }
      if (same_size)
        copy_opaque(source, bgra);
      else
        scale_down(source, bgra, frame_.width, frame_.height);
      if (cursor_at)
        draw_cursor_bgra(bgra, frame_.width, frame_.height, cursor_->image, cursor_at->first, cursor_at->second);
      for (const Rect& cover : covers) fill_bgra(bgra, frame_.width, frame_.height, to_frame(cover));
      if (options_.format == PixelFormat::Nv12) {
        bgra_to_nv12_into(bgra, scaled_.size(), frame_.width, frame_.height, pixels.data(), pixels.size());
      }
    }
    Frame frame;
    frame.pixels = std::move(pixels);
    frame.timestamp_us = now_us;
    frame.width = frame_.width;
    frame.height = frame_.height;
    // Skipped frames advance the same counter; it is 32-bit and wraps.
    frame.sequence = sequence_++;
    frame.format = options_.format;
    return frame;
  }

  std::unique_ptr<X11Connection> x_;
  const SourceIdKind kind_;
  const std::uint32_t number_;
  // Compared with the monitor list in read_events and used as the grab size in produce.
  Rect rect_;  // display: the monitor on the root; window: its size (x, y unused)
  const FrameSize frame_;
  const ScreenOptions options_;
  const std::shared_ptr<ScreenEventSink> sink_;
  const std::shared_ptr<const ExcludedSet> excluded_;
  std::unique_ptr<ShmSegment> segment_;
  std::vector<std::uint8_t> scaled_;
  WindowCover cover_;
  // Engaged only when the cursor is drawn; stale is set by cursor events and cleared by
  // refresh_cursor.
  std::optional<CursorState> cursor_;
  // Zero for the damage id and each event base means the extension is not in use.
  xcb_damage_damage_t damage_ = 0;
  std::uint8_t damage_event_ = 0;
  std::uint8_t cursor_event_ = 0;
  std::uint8_t randr_event_ = 0;
  double monitors_read_us_ = 0;
  bool redirected_ = false;
  // Starts true so the first produce always grabs.
  bool dirty_ = true;
  // Lets produce deliver a stale picture instead of failing once one grab has succeeded.
  bool has_picture_ = false;
  std::uint32_t sequence_ = 0;

  Mutex mutex_;
  CondVar wake_;
  bool stopping_ GUARDED_BY(mutex_) = false;
};

class X11ScreenSession final : public CaptureSession {
 public:
  X11ScreenSession(std::shared_ptr<Stream> stream, std::thread thread)
      : stream_(std::move(stream)), thread_(std::move(thread)) {}
  ~X11ScreenSession() override { stop(); }
  // Safe to call again: the flag is simply set once more and a joined thread is no longer
  // joinable.
  void stop() override {
    stream_->request_stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // The thread's lambda holds its own reference, so the Stream lives until both the session and
  // the thread have let go.
  std::shared_ptr<Stream> stream_;
  std::thread thread_;
};

// The stream of a source, prepared and ready to run.
Result<std::shared_ptr<Stream>, CodedError> open_stream(const std::string& source_id, const ScreenOptions& options,
                                                        std::shared_ptr<ScreenEventSink> sink,
                                                        std::shared_ptr<const ExcludedSet> excluded) {
  // Each stream opens its own X connection and owns it from here on.
  TESSORIN_TRY(x, X11Connection::open());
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
    // Window 0 and hidden windows are refused before any capture is set up.
    if (parsed->number == 0 || window_hidden(*x, parsed->number)) return not_on_screen(source_id);
    const std::optional<Rect> at = window_rect(*x, parsed->number);
    if (!at || at->width == 0 || at->height == 0) return not_on_screen(source_id);
    // Only the window's size is kept; its position is read again whenever the cursor is placed.
    rect = {0, 0, at->width, at->height};
  }
  // The frame size is fixed for the stream's life; later source size changes are absorbed by
  // scaling.
  const FrameSize frame = fit_size(rect.width, rect.height, options.max_width, options.max_height);
  auto stream = std::make_shared<Stream>(std::move(x), parsed->kind, parsed->number, rect, frame, options,
                                         std::move(sink), std::move(excluded));
  TESSORIN_TRY(prepared, stream->prepare());
  (void)prepared;
  return stream;
}

// Thumbnails need no sink: their one frame is returned.
class NoSink final : public ScreenEventSink {
 public:
  // Events are dropped: grab_once returns its frame directly, and nothing else is delivered.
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
  // The Stream goes out of scope at return, undoing any redirection and releasing the connection
  // after the one frame.
  TESSORIN_TRY(stream, open_stream(source_id, options, std::make_shared<NoSink>(), std::move(excluded)));
  Result<Frame, std::string> frame = stream->grab_once();
  // Worded like a recording loss, with the same prefix that Stream::lose uses.
  if (!frame) return CodedError{ErrorCode::SourceLost, "Recording stopped: " + frame.error()};
  return std::move(frame).value();
}

Result<std::unique_ptr<CaptureSession>, CodedError> start_screen_stream(const std::string& source_id,
                                                                        const ScreenOptions& options,
                                                                        std::shared_ptr<ScreenEventSink> sink,
                                                                        std::shared_ptr<const ExcludedSet> excluded) {
  TESSORIN_TRY(stream, open_stream(source_id, options, std::move(sink), std::move(excluded)));
  // The lambda copies the shared_ptr, so the thread keeps the Stream alive by itself.
  Result<std::thread, std::string> thread = start_named_thread(kThreadName, [stream] { stream->run(); });
  // When the thread cannot start, the Stream is destroyed with the last reference on this return.
  if (!thread) return CodedError{ErrorCode::Failed, "could not start a capture thread: " + thread.error()};
  return std::unique_ptr<CaptureSession>(new X11ScreenSession(std::move(stream), std::move(thread).value()));
}

}  // namespace tessorin::capture::x11
