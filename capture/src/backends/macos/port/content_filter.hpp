#pragma once

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// What a stream shows (SCContentFilter): a display without some windows, or one window. Opaque to
// the backend, which only creates filters and hands them to streams. Owned by its creator; the
// stream keeps what it needs of it.
class ContentFilter : public PlatformObject {};

}  // namespace tessorin::capture::sck
