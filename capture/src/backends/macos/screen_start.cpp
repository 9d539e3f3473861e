#include "screen_start.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "content_fetch.hpp"
#include "display_scale.hpp"
#include "saturating_casts.hpp"
#include "sck_errors.hpp"
#include "source_ids.hpp"

namespace tessorin::capture::sck {
namespace {

constexpr std::int32_t kQueueDepth = 6;
// The minimum frame interval in tenths of the frame interval.
constexpr std::int64_t kIntervalTenths = 9;
static_assert(10 * std::int64_t{kMaxFrameRate} <= std::numeric_limits<std::int32_t>::max());

struct PixelSize {
  std::uint32_t width;
  std::uint32_t height;
};

// What a stream of one source shows, how large the source is in pixels, and where it goes in the
// live display list (display streams only).
struct ResolvedSource {
  Owned<ContentFilter> filter;
  PixelSize size;
  std::optional<std::uint32_t> display_id;
};

template <typename T, typename Id>
const T* find_by_id(std::span<const T* const> objects, Id id, Id (T::*id_of)() const) {
  const auto found = std::find_if(objects.begin(), objects.end(), [&](const T* o) { return (o->*id_of)() == id; });
  return found == objects.end() ? nullptr : *found;
}

double overlap_area(const Rect& a, const Rect& b) {
  const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const double height = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// The display that shows most of the window; the main display when none shows any of it.
std::optional<std::uint32_t> display_of_window(const ShareableContent& content, const Window& window,
                                               std::uint32_t main_display_id) {
  const Rect frame = window.frame();
  std::optional<std::uint32_t> best;
  double best_area = 0;
  for (const Display* display : content.displays()) {
    const double area = overlap_area(frame, display->frame());
    if (area > best_area) {
      best_area = area;
      best = display->display_id();
    }
  }
  if (best) return best;
  if (find_by_id(content.displays(), main_display_id, &Display::display_id) != nullptr) return main_display_id;
  return std::nullopt;
}

// A window's picture in pixels. From macOS 14 the filter says what the framework will deliver:
// its content rectangle (the window's shadow included) times its pixels per point. Before that,
// the window's frame times the scale of the display the window is on: the framework only scales
// down unless told otherwise, so a fixed factor larger than the display's would leave the window
// in a corner of the frame.
PixelSize window_pixel_size(MacPlatform& platform, const ShareableContent& content, const Window& window,
                            const ContentFilter& filter) {
  const Rect extent = filter.content_rect().value_or(window.frame());
  double scale = filter.point_pixel_scale().value_or(0);
  if (!(scale > 0)) {
    const std::optional<std::uint32_t> display_id = display_of_window(content, window, platform.main_display_id());
    scale = display_id ? display_scale(platform, *display_id) : 1.0;
  }
  return PixelSize{saturate_to_u32(extent.width * scale), saturate_to_u32(extent.height * scale)};
}

Result<ResolvedSource, CodedError> resolve_source(SckContext& context, const ShareableContent& content,
                                                  const std::string& source_id) {
  const std::optional<SourceIdNumber> parsed = parse_source_id(source_id);
  if (!parsed) return not_on_screen(source_id);
  MacPlatform& platform = *context.platform;

  if (parsed->kind == SourceIdKind::Display) {
    const Display* display = find_by_id(content.displays(), parsed->number, &Display::display_id);
    if (display == nullptr) return not_on_screen(source_id);
    const double scale = display_scale(platform, display->display_id());
    const PixelSize size{saturate_to_u32(static_cast<double>(display->width()) * scale),
                         saturate_to_u32(static_cast<double>(display->height()) * scale)};
    return ResolvedSource{context.exclusion.build_display_filter(platform, content, *display), size,
                          display->display_id()};
  }

  // The content holds off-screen windows too (for display filters); only one on screen is captured.
  const Window* window = find_by_id(content.windows(), parsed->number, &Window::window_id);
  if (window == nullptr || !window->is_on_screen()) return not_on_screen(source_id);
  Owned<ContentFilter> filter = platform.make_window_filter(*window);
  const PixelSize size = window_pixel_size(platform, content, *window, *filter);
  return ResolvedSource{std::move(filter), size, std::nullopt};
}

// Asked for slightly faster than the frame rate: at exactly 1/fps the framework drops frames and
// delivers fewer than fps a second. The frame pacer keeps delivery at fps.
MediaTime minimum_frame_interval(std::uint32_t frame_rate) {
  return MediaTime{kIntervalTenths, static_cast<std::int32_t>(10 * std::max<std::uint32_t>(frame_rate, 1))};
}

std::uint32_t four_char_code(PixelFormat format) {
  return format == PixelFormat::Nv12 ? kPixelFormatYuv420VideoRange : kPixelFormatBgra;
}

}  // namespace

Result<std::unique_ptr<SckSession>, CodedError> start_screen(const std::shared_ptr<SckContext>& context,
                                                             const std::string& source_id, const ScreenOptions& options,
                                                             std::shared_ptr<ScreenEventSink> sink) {
  MacPlatform& platform = *context->platform;
  if (!platform.preflight_screen_capture_access()) return screen_recording_not_allowed();
  TESSORIN_TRY(content,
               fetch_shareable_content(platform, WindowsWanted::AlsoOffScreen, context->settings.content_time_limit));
  context->connect_to_window_server();
  TESSORIN_TRY(source, resolve_source(*context, *content, source_id));

  const FrameSize frame = fit_size(source.size.width, source.size.height, options.max_width, options.max_height);
  const std::uint32_t frame_rate = clamp_frame_rate(options.fps);
  const Owned<StreamConfiguration> configuration = platform.make_stream_configuration();
  configuration->set_width(frame.width);
  configuration->set_height(frame.height);
  configuration->set_minimum_frame_interval(minimum_frame_interval(frame_rate));
  configuration->set_pixel_format(four_char_code(options.format));
  configuration->set_shows_cursor(options.show_cursor);
  configuration->set_queue_depth(kQueueDepth);
  configuration->set_captures_audio(false);
  // The same colours as the mock's pictures and bgra_to_nv12: sRGB, and BT.709 for NV12.
  configuration->set_srgb_color_space();
  configuration->set_bt709_color_matrix();

  TESSORIN_TRY(running, start_stream(*context, *source.filter, *configuration,
                                     OutputContext::for_screen(options.format, frame_rate, std::move(sink)),
                                     OutputType::Screen));
  std::optional<std::uint32_t> registration_id;
  if (source.display_id) {
    registration_id = context->exclusion.register_display_stream(running.stream.share(), *source.display_id);
  }
  // The configuration, the filter and the content are released on the way out, in that order.
  return std::make_unique<SckSession>(context, std::move(running), registration_id);
}

}  // namespace tessorin::capture::sck
