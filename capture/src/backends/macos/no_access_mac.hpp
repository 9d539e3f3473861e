#pragma once

#include <memory>

#include "port/mac_platform.hpp"

namespace tessorin::capture::sck {

// The Mac as the backend sees it where ScreenCaptureKit does not exist: screen recording is never
// allowed and a content request is answered at once with neither content nor error, so every
// capture fails with PERMISSION_DENIED and nothing waits. Nothing is ever on screen, so the
// backend never gets as far as filters, configurations, outputs, queues or streams; asking for
// one is a fault in the backend and ends the process with a message.
class NoAccessMac final : public MacPlatform {
 public:
  void get_shareable_content(bool excluding_desktop_windows, bool on_screen_windows_only,
                             ContentCompletion completion) override;
  Owned<ContentFilter> make_display_filter(const Display& display,
                                           std::span<const Window* const> excluded_windows) override;
  Owned<ContentFilter> make_window_filter(const Window& window) override;
  Owned<StreamConfiguration> make_stream_configuration() override;
  Owned<StreamOutput> make_stream_output(std::unique_ptr<StreamOutputHandler> handler) override;
  Owned<DispatchQueue> make_serial_queue(std::string_view label) override;
  Owned<Stream> make_stream(const ContentFilter& filter, const StreamConfiguration& configuration,
                            StreamOutput& delegate) override;
  std::uint32_t main_display_id() override { return 0; }
  bool display_is_builtin(std::uint32_t) override { return false; }
  std::optional<DisplayModeWidths> current_mode_widths(std::uint32_t) override { return std::nullopt; }
  bool preflight_screen_capture_access() override { return false; }
  bool request_screen_capture_access() override { return false; }
  std::int32_t process_id() override;
};

}  // namespace tessorin::capture::sck
