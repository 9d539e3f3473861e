/*
 * Builds the backend's coded errors: fixed messages for denied permission, timeouts and vanished
 * sources, and translations of framework errors that single out the declined and user-stopped
 * codes.
 */
#include "sck_errors.hpp"

namespace tessorin::capture::sck {

CodedError screen_recording_not_allowed() {
  return {ErrorCode::PermissionDenied, "Screen recording isn't allowed for Tessorin."};
}

// For example, timed_out("Starting the recording") gives FAILED "Starting the recording timed
// out".
CodedError timed_out(std::string_view what) { return {ErrorCode::Failed, std::string(what) + " timed out"}; }

CodedError not_on_screen(std::string_view source_id) {
  return {ErrorCode::SourceNotFound, std::string(source_id) + " is not on screen any more."};
}

CodedError error_from_nserror(const NsError& error) {
  if (error.code == kUserDeclinedCode) return screen_recording_not_allowed();
  return {ErrorCode::Failed, error.localized_description};
}

CodedError stream_stopped(const NsError& error) {
  // Both cases are SOURCE_LOST; only the message differs.
  if (error.code == kUserStoppedCode) return {ErrorCode::SourceLost, "Recording stopped by the user."};
  return {ErrorCode::SourceLost, "Recording stopped: " + error.localized_description};
}

}  // namespace tessorin::capture::sck
