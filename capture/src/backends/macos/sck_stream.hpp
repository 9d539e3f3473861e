#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "capture_backend.hpp"
#include "output_context.hpp"
#include "result.hpp"
#include "sck_context.hpp"

namespace tessorin::capture::sck {

// A started stream with its output object and sample queue; each reference is released once.
struct RunningStream {
  Owned<Stream> stream;
  Owned<StreamOutput> output;
  Owned<DispatchQueue> queue;
  // The output object's context: valid while `output` is held.
  OutputContext* context = nullptr;
};

// Makes the output object (owning `context`) and a serial queue labelled "app.tessorin.capture",
// creates the stream, adds the output for `type` and starts it, waiting at most the start time
// limit. An audio stream gets a screen output as well, whose frames the context ignores: without
// one the framework logs an error for every video frame it makes. On failure the sink is
// detached and everything made is released; a start that timed out is asked to stop at once, and
// stops itself should it still complete later.
Result<RunningStream, CodedError> start_stream(SckContext& context, const ContentFilter& filter,
                                               const StreamConfiguration& configuration,
                                               std::unique_ptr<OutputContext> output_context, OutputType type);

// A running capture of this backend: a display, window or system-audio stream. Used by one
// thread at a time (its owner).
class SckSession final : public CaptureSession {
 public:
  // registration_id: the stream's entry in the live display list, for display streams.
  SckSession(std::shared_ptr<SckContext> context, RunningStream running, std::optional<std::uint32_t> registration_id);
  // Stops the stream first when it is still in the live display list; then detaches the sink and
  // releases the stream, the output object and the queue.
  ~SckSession() override;

  // Leaves the live display list (once) and asks the stream to stop, waiting at most the stop
  // time limit; whatever the outcome, the sink is then detached and it returns.
  void stop() override;

 private:
  const std::shared_ptr<SckContext> context_;
  std::optional<std::uint32_t> registration_id_;  // set while in the live display list
  RunningStream running_;
};

}  // namespace tessorin::capture::sck
