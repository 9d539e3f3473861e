#pragma once

#include <chrono>

#include "errors.hpp"
#include "port/screencapturekit.hpp"
#include "result.hpp"

namespace tessorin::capture::sck {

// The current displays and windows (desktop windows and windows off screen left out), waiting at
// most time_limit for the framework's answer. The content is the caller's reference. Fails with
// the framework's error, PERMISSION_DENIED for an answer with neither content nor error, or
// FAILED "Listing displays timed out" when nothing came in time.
Result<Owned<ShareableContent>, CodedError> fetch_shareable_content(ScreenCaptureKit& framework,
                                                                    std::chrono::milliseconds time_limit);

}  // namespace tessorin::capture::sck
