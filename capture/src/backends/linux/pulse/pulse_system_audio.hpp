#pragma once

#include <memory>

#include "capture_backend.hpp"
#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pulse {

// Records what the machine plays through the PulseAudio client API (which PipeWire desktops
// serve too): the default sink's monitor as float32, 48 kHz, stereo, in 10 ms chunks stamped on
// the shared clock, following changes of the default sink. The host's own output is included.
// libpulse is loaded at run time: without it, or without a reachable sound server, this fails at
// once with NOT_AVAILABLE. A server that goes away later ends the session with SOURCE_LOST.
// Returns without waiting for the first chunk.
Result<std::unique_ptr<CaptureSession>, CodedError> start_pulse_system_audio(std::shared_ptr<AudioEventSink> sink);

}  // namespace tessorin::capture::linux_backend::pulse
