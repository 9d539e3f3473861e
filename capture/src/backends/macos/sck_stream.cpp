#include "sck_stream.hpp"

#include <chrono>

#include "one_shot.hpp"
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
  // Declared in this order so that a failure releases the stream, then the queue, then the output.
  Owned<StreamOutput> output = framework.make_stream_output(std::move(output_context));
  if (!output) return CodedError{ErrorCode::Failed, "The capture output could not be created."};
  Owned<DispatchQueue> queue = framework.make_serial_queue(kQueueLabel);
  Owned<Stream> stream = framework.make_stream(filter, configuration, *output);

  if (std::optional<NsError> refused = stream->add_stream_output(*output, type, *queue)) {
    return error_from_nserror(*refused);
  }

  auto [sender, receiver] = OneShot<Result<Done, CodedError>>::make();
  stream->start_capture([sender = std::move(sender)](std::optional<NsError> error) {
    if (error) {
      sender.send(error_from_nserror(*error));
    } else {
      sender.send(Done{});
    }
  });
  std::optional<Result<Done, CodedError>> started =
      receiver.wait_until(deadline_after(context.settings.start_time_limit));
  if (!started) {
    // A start that completes later would leave capture running with nobody owning it.
    stream->stop_capture([](std::optional<NsError>) {});
    return timed_out("Starting the recording");
  }
  if (!*started) return std::move(*started).error();
  return RunningStream{std::move(stream), std::move(output), std::move(queue)};
}

SckSession::SckSession(std::shared_ptr<SckContext> context, RunningStream running,
                       std::optional<std::uint32_t> registration_id)
    : context_(std::move(context)), registration_id_(registration_id), running_(std::move(running)) {}

SckSession::~SckSession() {
  if (registration_id_) stop();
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
}

}  // namespace tessorin::capture::sck
