/*
 * Defines the run-time loader of PulseApi over TESSORIN_PULSE_FUNCTIONS, resolving them from
 * libpulse.so.0.
 */
#include "backends/linux/pulse/pulse_api.hpp"

namespace tessorin::capture::linux_backend::pulse {

TESSORIN_RUNTIME_TABLE_LOADER(PulseApi, pulse_api, TESSORIN_PULSE_FUNCTIONS, "libpulse0 (PulseAudio's client library)",
                              "libpulse.so.0")

}  // namespace tessorin::capture::linux_backend::pulse
