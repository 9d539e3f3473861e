/*
 * Defines the run-time loader for the sd-bus table, naming the package description and the soname
 * libsystemd.so.0 to resolve from.
 */
#include "backends/linux/pipewire/sd_bus_api.hpp"

namespace tessorin::capture::linux_backend::pipewire {

TESSORIN_RUNTIME_TABLE_LOADER(SdBusApi, sd_bus_api, TESSORIN_SD_BUS_FUNCTIONS,
                              "libsystemd0 (sd-bus, the D-Bus client the screen-sharing portal is reached with)",
                              "libsystemd.so.0")

}  // namespace tessorin::capture::linux_backend::pipewire
