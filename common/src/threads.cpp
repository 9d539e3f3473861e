#include "threads.hpp"

#include <pthread.h>

#include <system_error>

namespace tessorin {

void set_current_thread_name(std::string_view name) {
#if defined(__APPLE__)
  constexpr std::size_t kMaxBytes = 63;
#else
  constexpr std::size_t kMaxBytes = 15;
#endif
  std::string cut(name.substr(0, kMaxBytes));
#if defined(__APPLE__)
  pthread_setname_np(cut.c_str());
#else
  pthread_setname_np(pthread_self(), cut.c_str());
#endif
}

Result<std::thread, std::string> start_named_thread(std::string name, std::function<void()> job) {
  try {
    return std::thread([name = std::move(name), job = std::move(job)]() mutable {
      set_current_thread_name(name);
      job();
    });
  } catch (const std::system_error& error) {
    return std::string(error.what());
  } catch (const std::bad_alloc& error) {
    return std::string(error.what());
  }
}

Result<Done, std::string> spawn_detached(std::string name, std::function<void()> job) {
  auto started = start_named_thread(std::move(name), std::move(job));
  if (!started) return std::move(started).error();
  started.value().detach();
  return Done{};
}

}  // namespace tessorin
