#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "capture_types.hpp"
#include "result.hpp"
#include "sck_context.hpp"

namespace tessorin::capture::sck {

// One "bgra" picture of a source: the first frame of a short stream (30 per second, no cursor,
// fitted into the maxima), waiting at most the picture time limit for it. The stream is stopped
// whenever it started. FAILED "No picture arrived." when nothing came in time; an error the
// stream reported first is the result.
Result<Frame, CodedError> take_thumbnail(const std::shared_ptr<SckContext>& context, const std::string& source_id,
                                         std::uint32_t max_width, std::uint32_t max_height);

}  // namespace tessorin::capture::sck
