/*
 * Turns the framework's asynchronous content request into a blocking call with a time limit. A
 * one-shot channel carries the completion's answer back to the waiting thread.
 */
#include "content_fetch.hpp"

#include "one_shot.hpp"
#include "sck_errors.hpp"

namespace tessorin::capture::sck {

Result<Owned<ShareableContent>, CodedError> fetch_shareable_content(ScreenCaptureKit& framework, WindowsWanted windows,
                                                                    std::chrono::milliseconds time_limit) {
  using Answer = Result<Owned<ShareableContent>, CodedError>;
  auto [sender, receiver] = OneShot<Answer>::make();
  framework.get_shareable_content(
      true, windows == WindowsWanted::OnScreenOnly,
      [sender = std::move(sender)](Owned<ShareableContent> content, std::optional<NsError> error) {
        // Content wins even when an error comes with it.
        if (content) {
          sender.send(std::move(content));
        } else if (error) {
          sender.send(error_from_nserror(*error));
        } else {
          sender.send(screen_recording_not_allowed());
        }
      });
  // A completion that arrives after the deadline finds the receiver gone, and its answer is
  // dropped.
  std::optional<Answer> answer = receiver.wait_until(std::chrono::steady_clock::now() + time_limit);
  if (!answer) return timed_out("Listing displays");
  return std::move(*answer);
}

}  // namespace tessorin::capture::sck
