// System audio in a build made without libpulse's headers.
#include "backends/linux/pulse/pulse_system_audio.hpp"
#include "linux/built_without.hpp"

namespace tessorin::capture::linux_backend::pulse {

Result<std::unique_ptr<CaptureSession>, CodedError> start_pulse_system_audio(std::shared_ptr<AudioEventSink>) {
  return linux_runtime::built_without("system audio", TESSORIN_PULSE_MISSING_PACKAGES);
}

}  // namespace tessorin::capture::linux_backend::pulse
