#pragma once

#include <memory>

#include "capture_backend.hpp"
#include "result.hpp"
#include "sck_context.hpp"
#include "sck_stream.hpp"

namespace tessorin::capture::sck {

// Starts capturing what the machine plays: an audio-only stream attached to the main display
// (or the first listed one), 48 kHz stereo, leaving out the host's own sound. Exclusions do not
// apply and the stream never enters the live display list. NOT_AVAILABLE when there is no display.
Result<std::unique_ptr<SckSession>, CodedError> start_system_audio(const std::shared_ptr<SckContext>& context,
                                                                   std::shared_ptr<AudioEventSink> sink);

}  // namespace tessorin::capture::sck
