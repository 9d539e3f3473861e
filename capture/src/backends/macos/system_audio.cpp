/*
 * Starts a stream whose only use is audio. It picks a display to attach to and filters that whole
 * display with no windows excluded. It asks for fixed-rate stereo audio without the host's own
 * sound and shrinks the video side as far as it goes. The stream is started with an audio output
 * through start_stream.
 */
#include "system_audio.hpp"

#include "content_fetch.hpp"

namespace tessorin::capture::sck {
namespace {

constexpr std::int32_t kSampleRate = 48000;
constexpr std::int32_t kChannelCount = 2;
// The stream's video side is as small and as slow as the framework allows; no video is taken.
constexpr std::uint32_t kVideoSide = 2;
constexpr MediaTime kVideoInterval{1, 1};

// Prefers the display whose id matches the main display id, then the first listed one; nullptr
// only when the content lists no displays.
const Display* display_for_audio(const ShareableContent& content, std::uint32_t main_display_id) {
  const auto displays = content.displays();
  for (const Display* display : displays) {
    if (display->display_id() == main_display_id) return display;
  }
  return displays.empty() ? nullptr : displays.front();
}

}  // namespace

Result<std::unique_ptr<SckSession>, CodedError> start_system_audio(const std::shared_ptr<SckContext>& context,
                                                                   std::shared_ptr<AudioEventSink> sink) {
  MacPlatform& platform = *context->platform;
  TESSORIN_TRY(content,
               fetch_shareable_content(platform, WindowsWanted::OnScreenOnly, context->settings.content_time_limit));
  const Display* display = display_for_audio(*content, platform.main_display_id());
  if (display == nullptr) return CodedError{ErrorCode::NotAvailable, "There is no display to attach system audio to."};

  // The empty span is why exclusions never apply to system audio.
  const Owned<ContentFilter> filter = platform.make_display_filter(*display, {});
  const Owned<StreamConfiguration> configuration = platform.make_stream_configuration();
  configuration->set_captures_audio(true);
  configuration->set_excludes_current_process_audio(true);
  configuration->set_sample_rate(kSampleRate);
  configuration->set_channel_count(kChannelCount);
  // A 2 × 2 picture at the slowest interval set here keeps the unwanted video side as cheap as the
  // framework allows.
  configuration->set_width(kVideoSide);
  configuration->set_height(kVideoSide);
  configuration->set_minimum_frame_interval(kVideoInterval);

  TESSORIN_TRY(running, start_stream(*context, *filter, *configuration, OutputContext::for_audio(std::move(sink)),
                                     OutputType::Audio));
  // No display entry is passed, so this session never joins the live display list.
  return std::make_unique<SckSession>(context, std::move(running), std::nullopt);
}

}  // namespace tessorin::capture::sck
