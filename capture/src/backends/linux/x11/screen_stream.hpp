#pragma once

#include <memory>
#include <string>

#include "backends/linux/excluded_set.hpp"
#include "capture_backend.hpp"

namespace tessorin::capture::linux_backend::x11 {

// Starts a display ("x11-display-{n}") or window ("x11-window-{XID}") stream on a thread of its
// own with its own X connection. Errors: NOT_AVAILABLE (no display, no shared memory, no
// Composite for windows), SOURCE_NOT_FOUND "{id} is not on screen any more." for an id that
// names nothing on screen. While it runs, a window that closes or is minimized, a monitor that
// goes away or a server that ends gives one SOURCE_LOST "Recording stopped: {why}" and no more
// frames.
Result<std::unique_ptr<CaptureSession>, CodedError> start_screen_stream(const std::string& source_id,
                                                                        const ScreenOptions& options,
                                                                        std::shared_ptr<ScreenEventSink> sink,
                                                                        std::shared_ptr<const ExcludedSet> excluded);

// One picture of a display or window, "bgra", scaled by fit_size, excluded windows painted over,
// no cursor; the same errors as a start.
Result<Frame, CodedError> grab_thumbnail(const std::string& source_id, std::uint32_t max_width,
                                         std::uint32_t max_height, std::shared_ptr<const ExcludedSet> excluded);

}  // namespace tessorin::capture::linux_backend::x11
