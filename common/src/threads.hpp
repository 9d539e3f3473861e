#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "result.hpp"

namespace tessorin {

// Names the calling thread, cut to what the platform keeps (15 bytes on Linux, 63 on macOS).
// A name that cannot be set is ignored.
void set_current_thread_name(std::string_view name);

// Starts `job` on a new thread that first names itself. Returns the system's description of
// the failure if the thread cannot be created.
Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> job);

// Same, detached.
Result<Done, std::string> spawn_detached(std::string name, std::function<void()> job);

}  // namespace tessorin
