#include "backends/linux/pipewire/pipewire_stream.hpp"

#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "backends/linux/frame_composer.hpp"
#include "backends/linux/pipewire/frame_time.hpp"
#include "backends/linux/pipewire/pipewire_api.hpp"
#include "backends/linux/pipewire/video_layout.hpp"
#include "clock.hpp"
#include "frame_pacer.hpp"
#include "pixels.hpp"
#include "thread_annotations.hpp"

namespace tessorin::capture::linux_backend::pipewire {

namespace {

constexpr const char* kLoopThreadName = "tessorin-pipewire";
// The size asked for when the portal gave none; the producer's own size wins in negotiation.
constexpr std::uint32_t kDefaultWidth = 1920;
constexpr std::uint32_t kDefaultHeight = 1080;
constexpr std::uint32_t kLargestSide = 16384;

CodedError failed(std::string message) { return {ErrorCode::Failed, std::move(message)}; }

// The part of the picture the producer marks as the content (a window within a larger buffer);
// the whole picture when it marks none or a part that does not fit.
PictureView cropped(PictureView picture, const spa_buffer* buffer) {
  const auto* crop = static_cast<const spa_meta_region*>(
      spa_buffer_find_meta_data(buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
  if (crop == nullptr || !spa_meta_region_is_valid(crop)) return picture;
  const spa_region& r = crop->region;
  if (r.position.x < 0 || r.position.y < 0 || std::uint64_t(r.position.x) + r.size.width > picture.width ||
      std::uint64_t(r.position.y) + r.size.height > picture.height) {
    return picture;
  }
  picture.pixels += std::size_t(r.position.y) * picture.stride + std::size_t(r.position.x) * 4;
  picture.width = r.size.width;
  picture.height = r.size.height;
  return picture;
}

// PipeWire's thread as a capability. The state only the stream's callbacks use is guarded by it
// and each callback asserts it: PipeWire runs them one at a time with the loop's lock held, on its
// thread (or on the session's while start() holds the lock), so that state needs no lock of its
// own, and the analysis rejects a use from anywhere else.
class CAPABILITY("PipeWire loop") LoopThread {
 public:
  void assert_in_callback() const ASSERT_CAPABILITY(this) {}
};

}  // namespace

class PipeWireStream::Impl {
 public:
  Impl(const PipeWireApi& pw, const ScreenOptions& options, std::shared_ptr<DeliveryGate> gate,
       std::shared_ptr<const Wakeup> wakeup)
      : pw_(pw),
        options_(options),
        gate_(std::move(gate)),
        wakeup_(std::move(wakeup)),
        pacer_(1e6 / clamp_frame_rate(options.fps)) {
    stream_events_.version = PW_VERSION_STREAM_EVENTS;
    stream_events_.state_changed = &Impl::on_state_changed;
    stream_events_.param_changed = &Impl::on_param_changed;
    stream_events_.process = &Impl::on_process;
    core_events_.version = PW_VERSION_CORE_EVENTS;
    core_events_.error = &Impl::on_core_error;
  }
  ~Impl() { shut_down(); }

  Result<Done, CodedError> start(int fd, std::uint32_t node, std::uint32_t width, std::uint32_t height);

  StreamNews news() const EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return news_;
  }

 private:
  static void on_state_changed(void* self, pw_stream_state old, pw_stream_state state, const char* error);
  static void on_param_changed(void* self, std::uint32_t id, const spa_pod* param);
  static void on_process(void* self);
  static void on_core_error(void* self, std::uint32_t id, int seq, int res, const char* message);

  void take_format(const spa_pod* param) REQUIRES(loop_thread_) EXCLUDES(mutex_);
  void ask_for_buffers();
  void read(pw_buffer* buffer) REQUIRES(loop_thread_);
  std::optional<Frame> make_frame(const spa_buffer* buffer) REQUIRES(loop_thread_);
  void lose(std::string why) EXCLUDES(mutex_);
  void shut_down();

  const PipeWireApi& pw_;
  const ScreenOptions options_;
  const std::shared_ptr<DeliveryGate> gate_;
  const std::shared_ptr<const Wakeup> wakeup_;

  // PipeWire's objects: made and released by the session's thread under the loop's lock, used
  // by the loop's thread in the callbacks.
  pw_thread_loop* loop_ = nullptr;
  bool loop_running_ = false;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook stream_listener_{};
  spa_hook core_listener_{};
  pw_stream_events stream_events_{};
  pw_core_events core_events_{};

  // What the callbacks tell the session's thread; guarded by a lock of this code's own, so that
  // the order between the two threads never rests on locks taken inside the library, and held
  // only to read or write the news, never while a frame is made.
  mutable Mutex mutex_;
  StreamNews news_ GUARDED_BY(mutex_);

  // What the callbacks keep for themselves: the agreed format and the frame-making state.
  LoopThread loop_thread_;
  std::optional<ChannelOrder> order_ GUARDED_BY(loop_thread_);
  std::uint32_t width_ GUARDED_BY(loop_thread_) = 0;
  std::uint32_t height_ GUARDED_BY(loop_thread_) = 0;
  FrameComposer composer_ GUARDED_BY(loop_thread_);
  std::vector<std::uint8_t> reordered_ GUARDED_BY(loop_thread_);
  std::uint32_t sequence_ GUARDED_BY(loop_thread_) = 0;
  FramePacer pacer_ GUARDED_BY(loop_thread_);
};

Result<Done, CodedError> PipeWireStream::Impl::start(int fd, std::uint32_t node, std::uint32_t width,
                                                     std::uint32_t height) {
  loop_ = pw_.pw_thread_loop_new(kLoopThreadName, nullptr);
  if (loop_ != nullptr) context_ = pw_.pw_context_new(pw_.pw_thread_loop_get_loop(loop_), nullptr, 0);
  if (context_ == nullptr) {
    close(fd);
    return failed(std::string("Couldn't set up PipeWire: ") + std::strerror(errno));
  }
  if (pw_.pw_thread_loop_start(loop_) < 0) {
    close(fd);
    return failed("Couldn't start PipeWire's thread.");
  }
  loop_running_ = true;
  pw_.pw_thread_loop_lock(loop_);
  // The connection is PipeWire's from here on, closed with the core.
  core_ = pw_.pw_context_connect_fd(context_, fd, nullptr, 0);
  if (core_ == nullptr) {
    const int why = errno;
    pw_.pw_thread_loop_unlock(loop_);
    return failed(std::string("Couldn't connect to PipeWire through the portal: ") + std::strerror(why));
  }
  pw_core_add_listener(core_, &core_listener_, &core_events_, this);
  stream_ = pw_.pw_stream_new(core_, "tessorin-screen",
                              pw_.pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                    PW_KEY_MEDIA_ROLE, "Screen", nullptr));
  if (stream_ == nullptr) {
    const int why = errno;
    pw_.pw_thread_loop_unlock(loop_);
    return failed(std::string("Couldn't make a PipeWire stream: ") + std::strerror(why));
  }
  pw_.pw_stream_add_listener(stream_, &stream_listener_, &stream_events_, this);

  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  spa_rectangle size = SPA_RECTANGLE(width > 0 ? width : kDefaultWidth, height > 0 ? height : kDefaultHeight);
  spa_rectangle smallest = SPA_RECTANGLE(1, 1);
  spa_rectangle largest = SPA_RECTANGLE(kLargestSide, kLargestSide);
  spa_fraction rate = SPA_FRACTION(clamp_frame_rate(options_.fps), 1);
  spa_fraction slowest = SPA_FRACTION(0, 1);
  spa_fraction fastest = SPA_FRACTION(1000, 1);
  // Pictures in memory the CPU reads, in the four-byte orders the composer takes. No modifier is
  // offered, so a producer with DMA-BUF alone finds no format in common.
  const auto* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
      SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
      SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                             SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA),
      SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size, &smallest, &largest), SPA_FORMAT_VIDEO_framerate,
      SPA_POD_CHOICE_RANGE_Fraction(&rate, &slowest, &fastest)));
  const spa_pod* params[] = {format};
  const int connected = pw_.pw_stream_connect(
      stream_, PW_DIRECTION_INPUT, node,
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
  pw_.pw_thread_loop_unlock(loop_);
  if (connected < 0) return failed(std::string("Couldn't connect the PipeWire stream: ") + std::strerror(-connected));
  return Done{};
}

void PipeWireStream::Impl::shut_down() {
  if (loop_ != nullptr && loop_running_) pw_.pw_thread_loop_lock(loop_);
  if (stream_ != nullptr) {
    pw_.pw_stream_disconnect(stream_);
    pw_.pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (core_ != nullptr) {
    spa_hook_remove(&core_listener_);
    pw_.pw_core_disconnect(core_);
    core_ = nullptr;
  }
  if (loop_ != nullptr && loop_running_) {
    pw_.pw_thread_loop_unlock(loop_);
    pw_.pw_thread_loop_stop(loop_);
    loop_running_ = false;
  }
  if (context_ != nullptr) pw_.pw_context_destroy(context_);
  context_ = nullptr;
  if (loop_ != nullptr) pw_.pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

void PipeWireStream::Impl::on_state_changed(void* self, pw_stream_state old, pw_stream_state state, const char* error) {
  auto* impl = static_cast<Impl*>(self);
  {
    MutexLock lock(impl->mutex_);
    StreamNews& news = impl->news_;
    switch (state) {
      case PW_STREAM_STATE_STREAMING:
        news.paused_after_streaming = false;
        break;
      case PW_STREAM_STATE_PAUSED:
        // Also the way through a renegotiation: the session's thread gives it time.
        if (old == PW_STREAM_STATE_STREAMING) {
          news.paused_after_streaming = true;
          news.paused_since_us = clock::now_us();
        }
        break;
      case PW_STREAM_STATE_ERROR:
        if (!news.gone)
          news.gone = std::string("PipeWire ended the stream: ") + (error != nullptr ? error : "no reason given");
        break;
      case PW_STREAM_STATE_UNCONNECTED:
        if (!news.gone) news.gone = "PipeWire closed the stream.";
        break;
      case PW_STREAM_STATE_CONNECTING:
        break;
    }
  }
  impl->wakeup_->wake();
}

void PipeWireStream::Impl::on_param_changed(void* self, std::uint32_t id, const spa_pod* param) {
  if (id != SPA_PARAM_Format) return;
  auto* impl = static_cast<Impl*>(self);
  impl->loop_thread_.assert_in_callback();
  impl->take_format(param);
}

void PipeWireStream::Impl::take_format(const spa_pod* param) {
  std::uint32_t media_type = 0, media_subtype = 0;
  spa_video_info_raw info{};
  const bool raw_video = param != nullptr && spa_format_parse(param, &media_type, &media_subtype) >= 0 &&
                         media_type == SPA_MEDIA_TYPE_video && media_subtype == SPA_MEDIA_SUBTYPE_raw &&
                         spa_format_video_raw_parse(param, &info) >= 0;
  const std::optional<ChannelOrder> order = raw_video ? channel_order(info.format) : std::nullopt;
  if (order && info.size.width > 0 && info.size.height > 0) {
    order_ = order;
    width_ = info.size.width;
    height_ = info.size.height;
    MutexLock lock(mutex_);
    news_.has_format = true;
    news_.width = width_;
    news_.height = height_;
  } else {
    order_.reset();
  }
  if (order) ask_for_buffers();
  wakeup_->wake();
}

void PipeWireStream::Impl::ask_for_buffers() {
  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof(storage));
  const spa_pod* params[3];
  // Memory the CPU maps; a DMA-BUF would need a GPU to read.
  params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
      SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
  params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
  params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
      &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
      SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
  pw_.pw_stream_update_params(stream_, params, 3);
}

void PipeWireStream::Impl::on_process(void* self) {
  auto* impl = static_cast<Impl*>(self);
  impl->loop_thread_.assert_in_callback();
  // Only the newest picture counts; older ones waiting go straight back.
  pw_buffer* newest = nullptr;
  while (pw_buffer* buffer = impl->pw_.pw_stream_dequeue_buffer(impl->stream_)) {
    if (newest != nullptr) impl->pw_.pw_stream_queue_buffer(impl->stream_, newest);
    newest = buffer;
  }
  if (newest != nullptr) impl->read(newest);
}

void PipeWireStream::Impl::read(pw_buffer* buffer) {
  std::optional<Frame> frame = make_frame(buffer->buffer);
  // The picture is copied out: the producer gets its buffer back before the frame goes on.
  pw_.pw_stream_queue_buffer(stream_, buffer);
  if (frame) gate_->deliver(std::move(*frame));
}

std::optional<Frame> PipeWireStream::Impl::make_frame(const spa_buffer* buffer) {
  if (!order_ || buffer == nullptr || buffer->n_datas < 1) return std::nullopt;
  const spa_data& data = buffer->datas[0];
  if (data.data == nullptr || data.chunk == nullptr || data.chunk->size == 0 || data.maxsize == 0 ||
      (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
    return std::nullopt;
  }
  const auto* header =
      static_cast<const spa_meta_header*>(spa_buffer_find_meta_data(buffer, SPA_META_Header, sizeof(spa_meta_header)));
  if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) return std::nullopt;

  const double now_us = clock::now_us();
  std::optional<std::int64_t> header_pts;
  if (header != nullptr) header_pts = header->pts;
  std::optional<std::int64_t> cycle;
  pw_time time{};
  if (pw_.pw_stream_get_time_n(stream_, &time, sizeof(time)) == 0 && time.now > 0) cycle = time.now;
  const double stamp_us = frame_time_us(header_pts, cycle, now_us);
  if (!pacer_.accept(stamp_us)) return std::nullopt;
  // A frame the sink would drop costs no pixels: the same gap in the sequence.
  if (!gate_->accepts_frame()) {
    ++sequence_;
    return std::nullopt;
  }

  const ChunkLayout chunk{data.chunk->offset % data.maxsize, data.chunk->stride, data.chunk->size, data.maxsize};
  std::optional<PictureView> picture =
      picture_in_chunk(static_cast<const std::uint8_t*>(data.data), chunk, width_, height_);
  if (!picture) return std::nullopt;
  PictureView view = cropped(*picture, buffer);
  if (*order_ == ChannelOrder::Rgb) {
    reordered_.resize(std::size_t{view.width} * view.height * 4);
    rgbx_to_bgra(view, reordered_.data());
    view = PictureView::packed(reordered_.data(), view.width, view.height);
  }
  const FrameSize size = fit_size(view.width, view.height, options_.max_width, options_.max_height);
  const Composition composition{size, options_.format, {}, std::nullopt};
  Result<ByteBuffer, std::string> pixels = composer_.compose(view, composition);
  // No memory for this frame: the next may find some.
  if (!pixels) return std::nullopt;
  return composed_frame(std::move(pixels).value(), composition, stamp_us, sequence_++);
}

void PipeWireStream::Impl::on_core_error(void* self, std::uint32_t id, int, int res, const char* message) {
  // Errors of other objects reach the stream as its own state.
  if (id != PW_ID_CORE) return;
  auto* impl = static_cast<Impl*>(self);
  impl->lose(res == -EPIPE ? std::string("PipeWire went away.")
                           : std::string("PipeWire reported an error: ") + (message != nullptr ? message : "unknown"));
}

void PipeWireStream::Impl::lose(std::string why) {
  {
    MutexLock lock(mutex_);
    if (!news_.gone) news_.gone = std::move(why);
  }
  wakeup_->wake();
}

PipeWireStream::PipeWireStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PipeWireStream::~PipeWireStream() = default;

StreamNews PipeWireStream::news() const { return impl_->news(); }

Result<std::unique_ptr<PipeWireStream>, CodedError> PipeWireStream::open(int fd, std::uint32_t node,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const ScreenOptions& options,
                                                                         std::shared_ptr<DeliveryGate> gate,
                                                                         std::shared_ptr<const Wakeup> wakeup) {
  const Result<PipeWireApi, CodedError>& loaded = pipewire_api();
  if (!loaded) {
    close(fd);
    return loaded.error();
  }
  auto impl = std::make_unique<Impl>(loaded.value(), options, std::move(gate), std::move(wakeup));
  TESSORIN_TRY(started, impl->start(fd, node, width, height));
  (void)started;
  return std::unique_ptr<PipeWireStream>(new PipeWireStream(std::move(impl)));
}

}  // namespace tessorin::capture::linux_backend::pipewire
