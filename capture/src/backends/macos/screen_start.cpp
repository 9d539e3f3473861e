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

// Windows are captured at twice their size in points, whatever display they are on.
constexpr double kWindowPixelsPerPoint = 2.0;
constexpr std::int32_t kQueueDepth = 6;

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

  const Window* window = find_by_id(content.windows(), parsed->number, &Window::window_id);
  if (window == nullptr) return not_on_screen(source_id);
  const Rect frame = window->frame();
  const PixelSize size{saturate_to_u32(frame.width * kWindowPixelsPerPoint),
                       saturate_to_u32(frame.height * kWindowPixelsPerPoint)};
  return ResolvedSource{platform.make_window_filter(*window), size, std::nullopt};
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
  TESSORIN_TRY(content, fetch_shareable_content(platform, context->settings.content_time_limit));
  TESSORIN_TRY(source, resolve_source(*context, *content, source_id));

  const FrameSize frame = fit_size(source.size.width, source.size.height, options.max_width, options.max_height);
  const std::uint32_t frame_rate = clamp_frame_rate(options.fps);
  const Owned<StreamConfiguration> configuration = platform.make_stream_configuration();
  configuration->set_width(frame.width);
  configuration->set_height(frame.height);
  configuration->set_minimum_frame_interval(MediaTime{
      1, static_cast<std::int32_t>(std::min<std::uint32_t>(frame_rate, std::numeric_limits<std::int32_t>::max()))});
  configuration->set_pixel_format(four_char_code(options.format));
  configuration->set_shows_cursor(options.show_cursor);
  configuration->set_queue_depth(kQueueDepth);
  configuration->set_captures_audio(false);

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
