#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "content_filter.hpp"
#include "dispatch_queue.hpp"
#include "ns_error.hpp"
#include "platform_object.hpp"
#include "shareable_content.hpp"
#include "stream.hpp"
#include "stream_configuration.hpp"

namespace tessorin::capture::sck {

// Called once on a framework thread with the content or nothing, and an error or nothing. It may
// run after its waiter has given up, so it owns whatever it touches.
using ContentCompletion = std::function<void(Owned<ShareableContent> content, std::optional<NsError> error)>;

// The class methods and initialisers of ScreenCaptureKit that the backend calls, plus the serial
// queue and the output object it hands to streams. Every call may come from any thread. Whatever
// is returned in an Owned is the caller's reference; objects passed by reference are only
// borrowed for the call.
class ScreenCaptureKit {
 public:
  // getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:
  virtual void get_shareable_content(bool excluding_desktop_windows, bool on_screen_windows_only,
                                     ContentCompletion completion) = 0;
  // initWithDisplay:excludingWindows: (the windows come from the same content as the display).
  virtual Owned<ContentFilter> make_display_filter(const Display& display,
                                                   std::span<const Window* const> excluded_windows) = 0;
  // initWithDesktopIndependentWindow:
  virtual Owned<ContentFilter> make_window_filter(const Window& window) = 0;
  virtual Owned<StreamConfiguration> make_stream_configuration() = 0;
  // A new TessorinCaptureOutput that owns handler (the handler is destroyed with the output, or at
  // once when no output can be made). Nothing when the runtime refuses to define the class.
  virtual Owned<StreamOutput> make_stream_output(std::unique_ptr<StreamOutputHandler> handler) = 0;
  // dispatch_queue_create with no attributes: a new serial queue.
  virtual Owned<DispatchQueue> make_serial_queue(std::string_view label) = 0;
  // initWithFilter:configuration:delegate: with the output as delegate.
  virtual Owned<Stream> make_stream(const ContentFilter& filter, const StreamConfiguration& configuration,
                                    StreamOutput& delegate) = 0;

 protected:
  ~ScreenCaptureKit() = default;
};

}  // namespace tessorin::capture::sck
