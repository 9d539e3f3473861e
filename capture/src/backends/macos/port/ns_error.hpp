#pragma once

#include <cstdint>
#include <string>

namespace tessorin::capture::sck {

// What the backend reads of an NSError: its code (in whatever domain) and its
// localizedDescription in UTF-8. A plain value; it crosses threads freely.
struct NsError {
  std::int64_t code = 0;
  std::string localized_description;
};

}  // namespace tessorin::capture::sck
