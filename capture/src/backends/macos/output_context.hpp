#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <variant>

#include "capture_backend.hpp"
#include "detachable_sink.hpp"
#include "frame_pacer.hpp"
#include "pixels.hpp"
#include "port/stream.hpp"

namespace tessorin::capture::sck {

// The state of one stream's output object and what it does with samples and the stop notice.
// Owned by the output object: destroyed when the output object is deallocated, which the
// framework may put off for as long as it likes; the session therefore detaches the sink once it
// is done with the stream. Samples arrive on the stream's serial queue; the stop notice on a
// framework thread, possibly at the same time; the detach on the session's thread.
class OutputContext final : public StreamOutputHandler {
 public:
  // A display or window stream: frames in `format`, paced to frame_rate (0 counts as 1).
  static std::unique_ptr<OutputContext> for_screen(PixelFormat format, std::uint32_t frame_rate,
                                                   std::shared_ptr<ScreenEventSink> sink);
  // A system-audio stream.
  static std::unique_ptr<OutputContext> for_audio(std::shared_ptr<AudioEventSink> sink);

  // Samples of another type than the context's are ignored; every other problem drops the sample.
  void did_output_sample_buffer(const SampleBuffer& sample, OutputType type) override;
  // SOURCE_LOST to the sink: "Recording stopped by the user." or "Recording stopped: {description}".
  void did_stop_with_error(const NsError& error) override;

  // Lets go of the sink: from now on samples and the stop notice are dropped. Any thread, any
  // number of times.
  void detach_sink();

  OutputType kind() const { return state_.index() == 0 ? OutputType::Screen : OutputType::Audio; }

 private:
  struct ScreenState {
    ScreenState(PixelFormat frame_format, double interval_us, std::shared_ptr<ScreenEventSink> screen_sink)
        : format(frame_format), pacer(interval_us), sink(std::move(screen_sink)) {}
    const PixelFormat format;
    std::atomic<std::uint32_t> sequence{0};  // the number of the next delivered frame
    FramePacer pacer;
    DetachableSink<ScreenEventSink> sink;
  };
  struct AudioState {
    explicit AudioState(std::shared_ptr<AudioEventSink> audio_sink) : sink(std::move(audio_sink)) {}
    DetachableSink<AudioEventSink> sink;
  };

  template <typename... Args>
  explicit OutputContext(Args&&... args) : state_(std::forward<Args>(args)...) {}

  void handle_screen_sample(ScreenState& screen, const SampleBuffer& sample);

  std::variant<ScreenState, AudioState> state_;
};

}  // namespace tessorin::capture::sck
