#pragma once

#include <memory>
#include <string>

#include "capture_backend.hpp"
#include "result.hpp"
#include "sck_context.hpp"
#include "sck_stream.hpp"

namespace tessorin::capture::sck {

// Starts a display or window stream for a source id of this backend. A display stream hides the
// excluded windows and enters the live display list; a window stream is not affected by
// exclusions. On failure nothing of the sink is kept.
Result<std::unique_ptr<SckSession>, CodedError> start_screen(const std::shared_ptr<SckContext>& context,
                                                             const std::string& source_id, const ScreenOptions& options,
                                                             std::shared_ptr<ScreenEventSink> sink);

}  // namespace tessorin::capture::sck
