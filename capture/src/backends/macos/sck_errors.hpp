#pragma once

#include <string>
#include <string_view>

#include "errors.hpp"
#include "port/ns_error.hpp"

namespace tessorin::capture::sck {

// The framework's code for a user who declined screen recording.
inline constexpr std::int64_t kUserDeclinedCode = -3801;

// The framework's code for a stream that the user stopped from the system's screen-sharing
// controls.
inline constexpr std::int64_t kUserStoppedCode = -3817;

// PERMISSION_DENIED "Screen recording isn't allowed for Tessorin."
CodedError screen_recording_not_allowed();

// FAILED "{what} timed out"
CodedError timed_out(std::string_view what);

// SOURCE_NOT_FOUND "{id} is not on screen any more."
CodedError not_on_screen(std::string_view source_id);

// The framework's error as ours: a declined permission in any domain reads as
// screen_recording_not_allowed(), anything else as FAILED with the description.
CodedError error_from_nserror(const NsError& error);

// Why a running stream ended by itself, as SOURCE_LOST: "Recording stopped by the user." when the
// user stopped it, else "Recording stopped: {description}".
CodedError stream_stopped(const NsError& error);

}  // namespace tessorin::capture::sck
