// The Mac platform over ScreenCaptureKit, CoreMedia, CoreVideo and CoreGraphics. Each method
// stands for the framework call named beside it and nothing more: every rule lives in the
// portable backend, which the simulated Mac exercises. Every entry point and block runs inside an
// autorelease pool (the calling threads and queues are ours, not the main thread's), and nothing
// here ever targets the main queue or the main run loop, which a plain Node process never runs.
#include "framework_mac.hpp"

#import <CoreGraphics/CoreGraphics.h>
#import <CoreMedia/CoreMedia.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>
#import <dispatch/dispatch.h>
#import <objc/runtime.h>

#include <unistd.h>

#include <string>

#include "capture_output.hpp"
#include "framework_objects.hpp"
#include "shareable_content.hpp"

namespace tessorin::capture::sck::frameworks {
namespace {

// Keys under which a stream keeps its output object and sample queue (associated objects).
char kOutputKey;
char kQueueKey;

// SCContentFilter
class FrameworkContentFilter final : public Counted<ContentFilter> {
 public:
  explicit FrameworkContentFilter(SCContentFilter* filter) : filter_(filter) {}
  SCContentFilter* object() const { return filter_; }

  // pointPixelScale, which macOS 13 does not have (its header carries no availability).
  std::optional<double> point_pixel_scale() const override {
    @autoreleasepool {
      if (@available(macOS 14.0, *)) {
        if ([filter_ respondsToSelector:@selector(pointPixelScale)])
          return static_cast<double>(filter_.pointPixelScale);
      }
      return std::nullopt;
    }
  }

  // contentRect, which macOS 13 does not have either.
  std::optional<Rect> content_rect() const override {
    @autoreleasepool {
      if (@available(macOS 14.0, *)) {
        if ([filter_ respondsToSelector:@selector(contentRect)]) {
          const CGRect rect = filter_.contentRect;
          return Rect{rect.origin.x, rect.origin.y, rect.size.width, rect.size.height};
        }
      }
      return std::nullopt;
    }
  }

 private:
  SCContentFilter* const filter_;
};

// SCStreamConfiguration: each setter is the property of the same name.
class FrameworkStreamConfiguration final : public Counted<StreamConfiguration> {
 public:
  FrameworkStreamConfiguration() : configuration_([SCStreamConfiguration new]) {}
  SCStreamConfiguration* object() const { return configuration_; }

  void set_width(std::uint32_t width) override {
    @autoreleasepool {
      configuration_.width = width;
    }
  }
  void set_height(std::uint32_t height) override {
    @autoreleasepool {
      configuration_.height = height;
    }
  }
  // CMTimeMake
  void set_minimum_frame_interval(MediaTime interval) override {
    @autoreleasepool {
      configuration_.minimumFrameInterval = CMTimeMake(interval.value, interval.timescale);
    }
  }
  void set_pixel_format(std::uint32_t four_char_code) override {
    @autoreleasepool {
      configuration_.pixelFormat = four_char_code;
    }
  }
  void set_shows_cursor(bool shows_cursor) override {
    @autoreleasepool {
      configuration_.showsCursor = shows_cursor;
    }
  }
  void set_queue_depth(std::int32_t depth) override {
    @autoreleasepool {
      configuration_.queueDepth = depth;
    }
  }
  void set_captures_audio(bool captures_audio) override {
    @autoreleasepool {
      configuration_.capturesAudio = captures_audio;
    }
  }
  void set_excludes_current_process_audio(bool excludes) override {
    @autoreleasepool {
      configuration_.excludesCurrentProcessAudio = excludes;
    }
  }
  void set_sample_rate(std::int32_t sample_rate) override {
    @autoreleasepool {
      configuration_.sampleRate = sample_rate;
    }
  }
  void set_channel_count(std::int32_t channel_count) override {
    @autoreleasepool {
      configuration_.channelCount = channel_count;
    }
  }
  // colorSpaceName = kCGColorSpaceSRGB
  void set_srgb_color_space() override {
    @autoreleasepool {
      configuration_.colorSpaceName = kCGColorSpaceSRGB;
    }
  }
  // colorMatrix = kCGDisplayStreamYCbCrMatrix_ITU_R_709_2
  void set_bt709_color_matrix() override {
    @autoreleasepool {
      configuration_.colorMatrix = kCGDisplayStreamYCbCrMatrix_ITU_R_709_2;
    }
  }

 private:
  SCStreamConfiguration* const configuration_;
};

// An instance of TessorinCaptureOutput.
class FrameworkStreamOutput final : public Counted<StreamOutput> {
 public:
  explicit FrameworkStreamOutput(id output) : output_(output) {}
  id object() const { return output_; }

 private:
  id const output_;
};

// A serial dispatch queue.
class FrameworkDispatchQueue final : public Counted<DispatchQueue> {
 public:
  explicit FrameworkDispatchQueue(dispatch_queue_t queue) : queue_(queue) {}
  dispatch_queue_t object() const { return queue_; }

 private:
  dispatch_queue_t const queue_;
};

// SCStream
class FrameworkStream final : public Counted<Stream> {
 public:
  explicit FrameworkStream(SCStream* stream) : stream_(stream) {}

  // addStreamOutput:type:sampleHandlerQueue:error:. Newer systems may hold the output only
  // weakly, so the stream is made to keep the output and the queue for as long as it lives.
  std::optional<NsError> add_stream_output(StreamOutput& output, OutputType type, DispatchQueue& queue) override {
    @autoreleasepool {
      id output_object = static_cast<FrameworkStreamOutput&>(output).object();
      dispatch_queue_t queue_object = static_cast<FrameworkDispatchQueue&>(queue).object();
      objc_setAssociatedObject(stream_, &kOutputKey, output_object, OBJC_ASSOCIATION_RETAIN);
      objc_setAssociatedObject(stream_, &kQueueKey, queue_object, OBJC_ASSOCIATION_RETAIN);
      NSError* error = nil;
      const SCStreamOutputType framework_type =
          type == OutputType::Audio ? SCStreamOutputTypeAudio : SCStreamOutputTypeScreen;
      if ([stream_ addStreamOutput:output_object type:framework_type sampleHandlerQueue:queue_object error:&error]) {
        return std::nullopt;
      }
      if (error == nil) return NsError{0, "The stream did not accept its output."};
      return ns_error_value(error);
    }
  }

  // startCaptureWithCompletionHandler:. The block owns a copy of the completion.
  void start_capture(StreamCompletion completion) override {
    @autoreleasepool {
      [stream_ startCaptureWithCompletionHandler:^(NSError* error) {
        @autoreleasepool {
          completion(optional_ns_error(error));
        }
      }];
    }
  }

  // stopCaptureWithCompletionHandler:
  void stop_capture(StreamCompletion completion) override {
    @autoreleasepool {
      [stream_ stopCaptureWithCompletionHandler:^(NSError* error) {
        @autoreleasepool {
          completion(optional_ns_error(error));
        }
      }];
    }
  }

  // updateContentFilter:completionHandler: with no completion handler.
  void update_content_filter(const ContentFilter& filter) override {
    @autoreleasepool {
      [stream_ updateContentFilter:static_cast<const FrameworkContentFilter&>(filter).object() completionHandler:nil];
    }
  }

 private:
  SCStream* const stream_;
};

class FrameworkMac final : public MacPlatform {
 public:
  // getShareableContentExcludingDesktopWindows:onScreenWindowsOnly:completionHandler:. The block
  // owns a copy of the completion and runs on a framework queue.
  void get_shareable_content(bool excluding_desktop_windows, bool on_screen_windows_only,
                             ContentCompletion completion) override {
    @autoreleasepool {
      [SCShareableContent getShareableContentExcludingDesktopWindows:excluding_desktop_windows
                                                 onScreenWindowsOnly:on_screen_windows_only
                                                   completionHandler:^(SCShareableContent* content, NSError* error) {
                                                     @autoreleasepool {
                                                       Owned<ShareableContent> wrapped;
                                                       if (content != nil) {
                                                         wrapped = Owned<ShareableContent>::adopt(
                                                             new FrameworkShareableContent(content));
                                                       }
                                                       completion(std::move(wrapped), optional_ns_error(error));
                                                     }
                                                   }];
    }
  }

  // initWithDisplay:excludingWindows: with an NSArray of the windows
  Owned<ContentFilter> make_display_filter(const Display& display,
                                           std::span<const Window* const> excluded_windows) override {
    @autoreleasepool {
      NSMutableArray<SCWindow*>* windows = [NSMutableArray arrayWithCapacity:excluded_windows.size()];
      for (const Window* window : excluded_windows) [windows addObject:window_object(*window)];
      SCContentFilter* filter = [[SCContentFilter alloc] initWithDisplay:display_object(display)
                                                        excludingWindows:[windows copy]];
      return Owned<ContentFilter>::adopt(new FrameworkContentFilter(filter));
    }
  }

  // initWithDesktopIndependentWindow:
  Owned<ContentFilter> make_window_filter(const Window& window) override {
    @autoreleasepool {
      SCContentFilter* filter = [[SCContentFilter alloc] initWithDesktopIndependentWindow:window_object(window)];
      return Owned<ContentFilter>::adopt(new FrameworkContentFilter(filter));
    }
  }

  // [SCStreamConfiguration new]
  Owned<StreamConfiguration> make_stream_configuration() override {
    @autoreleasepool {
      return Owned<StreamConfiguration>::adopt(new FrameworkStreamConfiguration());
    }
  }

  // A new TessorinCaptureOutput that owns the handler.
  Owned<StreamOutput> make_stream_output(std::unique_ptr<StreamOutputHandler> handler) override {
    @autoreleasepool {
      id output = make_capture_output(std::move(handler));
      if (output == nil) return {};
      return Owned<StreamOutput>::adopt(new FrameworkStreamOutput(output));
    }
  }

  // dispatch_queue_create, serial, with an autorelease pool around each block it runs.
  Owned<DispatchQueue> make_serial_queue(std::string_view label) override {
    @autoreleasepool {
      dispatch_queue_attr_t attributes = dispatch_queue_attr_make_with_autorelease_frequency(
          DISPATCH_QUEUE_SERIAL, DISPATCH_AUTORELEASE_FREQUENCY_WORK_ITEM);
      const std::string name(label);
      return Owned<DispatchQueue>::adopt(new FrameworkDispatchQueue(dispatch_queue_create(name.c_str(), attributes)));
    }
  }

  // initWithFilter:configuration:delegate: with the output object as delegate
  Owned<Stream> make_stream(const ContentFilter& filter, const StreamConfiguration& configuration,
                            StreamOutput& delegate) override {
    @autoreleasepool {
      SCStream* stream =
          [[SCStream alloc] initWithFilter:static_cast<const FrameworkContentFilter&>(filter).object()
                             configuration:static_cast<const FrameworkStreamConfiguration&>(configuration).object()
                                  delegate:static_cast<FrameworkStreamOutput&>(delegate).object()];
      return Owned<Stream>::adopt(new FrameworkStream(stream));
    }
  }

  // CGMainDisplayID
  std::uint32_t main_display_id() override { return CGMainDisplayID(); }
  // CGDisplayIsBuiltin
  bool display_is_builtin(std::uint32_t display_id) override { return CGDisplayIsBuiltin(display_id) != 0; }
  // CGDisplayCopyDisplayMode, CGDisplayModeGetPixelWidth, CGDisplayModeGetWidth, CGDisplayModeRelease
  std::optional<DisplayModeWidths> current_mode_widths(std::uint32_t display_id) override {
    CGDisplayModeRef mode = CGDisplayCopyDisplayMode(display_id);
    if (mode == nullptr) return std::nullopt;
    const DisplayModeWidths widths{CGDisplayModeGetPixelWidth(mode), CGDisplayModeGetWidth(mode)};
    CGDisplayModeRelease(mode);
    return widths;
  }
  // CGPreflightScreenCaptureAccess
  bool preflight_screen_capture_access() override { return CGPreflightScreenCaptureAccess(); }
  // CGRequestScreenCaptureAccess
  bool request_screen_capture_access() override { return CGRequestScreenCaptureAccess(); }
  // getpid
  std::int32_t process_id() override { return static_cast<std::int32_t>(getpid()); }
};

}  // namespace
}  // namespace tessorin::capture::sck::frameworks

namespace tessorin::capture::sck {

std::shared_ptr<MacPlatform> make_framework_mac() { return std::make_shared<frameworks::FrameworkMac>(); }

}  // namespace tessorin::capture::sck
