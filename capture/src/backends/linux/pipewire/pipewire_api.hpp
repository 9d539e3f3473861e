#pragma once

#include <pipewire/pipewire.h>

#include "errors.hpp"
#include "linux/runtime_library.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::pipewire {

// The libpipewire functions the stream calls, resolved at run time. SPA's pod builder and
// parsers, and the core's method macros, are inline code in the headers and need no entry.
#define TESSORIN_PIPEWIRE_FUNCTIONS(X) \
  X(pw_init)                           \
  X(pw_thread_loop_new)                \
  X(pw_thread_loop_destroy)            \
  X(pw_thread_loop_start)              \
  X(pw_thread_loop_stop)               \
  X(pw_thread_loop_lock)               \
  X(pw_thread_loop_unlock)             \
  X(pw_thread_loop_get_loop)           \
  X(pw_context_new)                    \
  X(pw_context_destroy)                \
  X(pw_context_connect_fd)             \
  X(pw_core_disconnect)                \
  X(pw_properties_new)                 \
  X(pw_stream_new)                     \
  X(pw_stream_destroy)                 \
  X(pw_stream_add_listener)            \
  X(pw_stream_connect)                 \
  X(pw_stream_disconnect)              \
  X(pw_stream_dequeue_buffer)          \
  X(pw_stream_queue_buffer)            \
  X(pw_stream_update_params)           \
  X(pw_stream_get_time_n)              \
  X(pw_stream_state_as_string)

// Initialised (pw_init) as it is loaded.
TESSORIN_RUNTIME_TABLE(PipeWireApi, pipewire_api, TESSORIN_PIPEWIRE_FUNCTIONS)

}  // namespace tessorin::capture::linux_backend::pipewire
