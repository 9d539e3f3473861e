/*
 * Maps a portal Request's Response code to Done or to a CodedError that names the calling step.
 */
#include "backends/linux/pipewire/portal_answer.hpp"

namespace tessorin::capture::linux_backend::pipewire {

Result<Done, CodedError> response_outcome(const std::string& step, std::uint32_t code, const std::string& portal_word) {
  if (code == 0) return Done{};
  if (code == 1) {
    return CodedError{ErrorCode::PermissionDenied, "Screen sharing was cancelled in the system dialog."};
  }
  // For example, step "Start", code 2 and an empty word give "...ended Start without a choice
  // (response 2).".
  std::string message = "The screen-sharing portal ended " + step + " without a choice (response " +
                        std::to_string(code) + (portal_word.empty() ? ")." : ": " + portal_word + ").");
  return CodedError{ErrorCode::Failed, std::move(message)};
}

}  // namespace tessorin::capture::linux_backend::pipewire
