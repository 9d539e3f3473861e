#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "result.hpp"
#include "threads.hpp"

namespace tessorin::capture::sck {

// Starts a detached thread with a name; the system's description when it cannot.
using DetachedThreadStarter = std::function<Result<Done, std::string>(std::string name, std::function<void()> job)>;

// How long the backend waits for the platform, and how it starts its refresh threads. The
// defaults are the shipped ones; tests shorten the limits and watch the threads.
struct SckSettings {
  std::chrono::milliseconds content_time_limit{10'000};
  std::chrono::milliseconds start_time_limit{10'000};
  std::chrono::milliseconds stop_time_limit{5'000};
  std::chrono::milliseconds picture_time_limit{3'000};
  DetachedThreadStarter start_detached_thread = spawn_detached;
};

}  // namespace tessorin::capture::sck
