#pragma once

#include <cstdint>
#include <string>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// A Request's Response code, as the caller sees it: 0 is the answer; 1, the user cancelled the
// dialog, is PERMISSION_DENIED; anything else FAILED with the code and `portal_word`, the text
// the portal put in its results (may be empty). `step` names the call ("Start").
Result<Done, CodedError> response_outcome(const std::string& step, std::uint32_t code, const std::string& portal_word);

}  // namespace tessorin::capture::linux_backend::pipewire
