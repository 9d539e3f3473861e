#pragma once

#include <chrono>

#include "errors.hpp"
#include "port/screencapturekit.hpp"
#include "result.hpp"

namespace tessorin::capture::sck {

// Which windows a content fetch asks for. Minimized windows, hidden ones and those on another
// Space are off screen: a listing leaves them out, but a display filter must name them too, or
// they show up in the recording once they come back.
enum class WindowsWanted { OnScreenOnly, AlsoOffScreen };

// The current displays and windows (desktop windows left out), waiting at most time_limit for the
// framework's answer. The content is the caller's reference. Fails with the framework's error,
// PERMISSION_DENIED for an answer with neither content nor error, or FAILED "Listing displays
// timed out" when nothing came in time.
Result<Owned<ShareableContent>, CodedError> fetch_shareable_content(ScreenCaptureKit& framework, WindowsWanted windows,
                                                                    std::chrono::milliseconds time_limit);

}  // namespace tessorin::capture::sck
