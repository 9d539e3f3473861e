#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "content_filter.hpp"
#include "dispatch_queue.hpp"
#include "ns_error.hpp"
#include "platform_object.hpp"
#include "sample_buffer.hpp"

namespace tessorin::capture::sck {

// SCStreamOutputType.
enum class OutputType : std::uint8_t { Screen = 0, Audio = 1 };

// What the output object does with what a stream hands it. Implemented by the backend; owned by
// the output object, which destroys it when the output object is deallocated (so whatever the
// handler holds lives until the stream and everyone else have let go of the output).
class StreamOutputHandler {
 public:
  virtual ~StreamOutputHandler() = default;
  // On the queue given with add_stream_output, one call at a time per stream; the sample is
  // borrowed for the call. Must not block for long and must never fail towards the stream.
  virtual void did_output_sample_buffer(const SampleBuffer& sample, OutputType type) = 0;
  // The stream stopped by itself. On a framework thread; may overlap the sample handler.
  virtual void did_stop_with_error(const NsError& error) = 0;
};

// The output object (an instance of TessorinCaptureOutput): receives samples and the stop
// notice and forwards them to its handler. The stream keeps it alive for as long as the stream
// lives.
class StreamOutput : public PlatformObject {};

// A completion block: called once, on a framework thread, with nothing or an error. It may run
// after its waiter has given up, so it owns whatever it touches.
using StreamCompletion = std::function<void(std::optional<NsError> error)>;

// A capture stream (SCStream). Owned by the session that started it; the live display list holds
// a second reference while it runs. Called from the threads that start, stop and refresh it.
class Stream : public PlatformObject {
 public:
  // Samples of `type` go to output on queue. The error when the stream refuses.
  virtual std::optional<NsError> add_stream_output(StreamOutput& output, OutputType type, DispatchQueue& queue) = 0;
  virtual void start_capture(StreamCompletion completion) = 0;
  virtual void stop_capture(StreamCompletion completion) = 0;
  // Switches to the filter asynchronously, with no completion handler: the outcome is not reported.
  virtual void update_content_filter(const ContentFilter& filter) = 0;
};

}  // namespace tessorin::capture::sck
