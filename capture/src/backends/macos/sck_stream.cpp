#include "sck_stream.hpp"

#include <chrono>

#include "one_shot.hpp"
#include "pending_start.hpp"
#include "sck_errors.hpp"

namespace tessorin::capture::sck {
namespace {

constexpr std::string_view kQueueLabel = "app.tessorin.capture";

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

}  // namespace

Result<RunningStream, CodedError> start_stream(SckContext& context, const ContentFilter& filter,
                                               const StreamConfiguration& configuration,
                                               std::unique_ptr<OutputContext> output_context, OutputType type) {
  ScreenCaptureKit& framework = *context.platform;
  OutputContext* const sink_holder = output_context.get();
  // Declared in this order so that a failure releases the stream, then the queue, then the output.
  Owned<StreamOutput> output = framework.make_stream_output(std::move(output_context));
  if (!output) return CodedError{ErrorCode::Failed, "The capture output could not be created."};
  Owned<DispatchQueue> queue = framework.make_serial_queue(kQueueLabel);
  Owned<Stream> stream = framework.make_stream(filter, configuration, *output);
  // The framework may keep the output object after everything here is released.
  const auto fail = [&](CodedError error) {
    sink_holder->detach_sink();
    return error;
  };

  if (std::optional<NsError> refused = stream->add_stream_output(*output, type, *queue)) {
    return fail(error_from_nserror(*refused));
  }
  if (type == OutputType::Audio) {
    // Only to give the video frames somewhere to go; without it the stream still records sound.
    (void)stream->add_stream_output(*output, OutputType::Screen, *queue);
  }

  auto pending = std::make_shared<PendingStart>();
  stream->start_capture([pending](std::optional<NsError> error) { pending->complete(std::move(error)); });
  Result<Done, CodedError> started = pending->wait_until(deadline_after(context.settings.start_time_limit), stream);
  if (!started) return fail(std::move(started).error());
  return RunningStream{std::move(stream), std::move(output), std::move(queue), sink_holder};
}

SckSession::SckSession(std::shared_ptr<SckContext> context, RunningStream running,
                       std::optional<std::uint32_t> registration_id)
    : context_(std::move(context)), registration_id_(registration_id), running_(std::move(running)) {}

SckSession::~SckSession() {
  if (registration_id_) stop();
  running_.context->detach_sink();
  running_.stream.reset();
  running_.output.reset();
  running_.queue.reset();
}

void SckSession::stop() {
  if (registration_id_) {
    const std::uint32_t registration_id = *std::exchange(registration_id_, std::nullopt);
    context_->exclusion.unregister_display_stream(registration_id);
  }
  auto [sender, receiver] = OneShot<Done>::make();
  // Any answer, an error included, means the stream has stopped.
  running_.stream->stop_capture([sender = std::move(sender)](std::optional<NsError>) { sender.send(Done{}); });
  (void)receiver.wait_until(deadline_after(context_->settings.stop_time_limit));
  // Stopped or not, the session is done with the stream: nothing more reaches the sink.
  running_.context->detach_sink();
}

}  // namespace tessorin::capture::sck
