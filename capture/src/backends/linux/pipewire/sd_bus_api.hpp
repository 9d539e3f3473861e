#pragma once

#include <systemd/sd-bus.h>

#include "errors.hpp"
#include "linux/runtime_library.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// The sd-bus functions the portal client calls, resolved from libsystemd at run time. sd-bus
// rather than GDBus: a quarter of the size, and no thread of its own.
#define TESSORIN_SD_BUS_FUNCTIONS(X) \
  X(sd_bus_open_user)                \
  X(sd_bus_flush_close_unref)        \
  X(sd_bus_set_method_call_timeout)  \
  X(sd_bus_get_unique_name)          \
  X(sd_bus_get_fd)                   \
  X(sd_bus_get_events)               \
  X(sd_bus_get_timeout)              \
  X(sd_bus_process)                  \
  X(sd_bus_flush)                    \
  X(sd_bus_call)                     \
  X(sd_bus_send)                     \
  X(sd_bus_match_signal)             \
  X(sd_bus_slot_unref)               \
  X(sd_bus_error_free)               \
  X(sd_bus_message_new_method_call)  \
  X(sd_bus_message_set_expect_reply) \
  X(sd_bus_message_append)           \
  X(sd_bus_message_open_container)   \
  X(sd_bus_message_close_container)  \
  X(sd_bus_message_ref)              \
  X(sd_bus_message_unref)            \
  X(sd_bus_message_read)             \
  X(sd_bus_message_skip)             \
  X(sd_bus_message_peek_type)        \
  X(sd_bus_message_enter_container)  \
  X(sd_bus_message_exit_container)

TESSORIN_RUNTIME_TABLE(SdBusApi, sd_bus_api, TESSORIN_SD_BUS_FUNCTIONS)

}  // namespace tessorin::capture::linux_backend::pipewire
