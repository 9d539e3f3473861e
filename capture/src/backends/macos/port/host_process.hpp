#pragma once

#include <cstdint>

namespace tessorin::capture::sck {

// The process the addon runs in. Any thread.
class HostProcess {
 public:
  // getpid
  virtual std::int32_t process_id() = 0;

 protected:
  ~HostProcess() = default;
};

}  // namespace tessorin::capture::sck
