#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessorin {

// True only for exactly "1".
inline bool mock_backend_requested(const char* env_value) {
  return env_value != nullptr && std::strcmp(env_value, "1") == 0;
}

// An addon's one backend for the process: the mock when the environment variable `variable` reads
// exactly "1" at first use, else the platform's; later changes of the variable have no effect.
// Created once (concurrent first calls make one) and never destroyed, since session threads may
// still use it while the process exits. Each addon uses this for its own Backend type only.
template <typename Backend>
class ProcessBackend {
 public:
  static Backend& get(const char* variable, std::unique_ptr<Backend> (*make_mock)(),
                      std::unique_ptr<Backend> (*make_platform)()) {
    static Backend* const backend = [&] {
      Backend* made = (mock_backend_requested(std::getenv(variable)) ? make_mock() : make_platform()).release();
      made_.store(made, std::memory_order_release);
      return made;
    }();
    return *backend;
  }

  // The backend if one was made, else null; never makes one.
  static Backend* if_made() { return made_.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<Backend*> made_{nullptr};
};

}  // namespace tessorin
