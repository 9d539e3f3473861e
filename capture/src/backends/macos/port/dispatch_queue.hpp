#pragma once

#include "platform_object.hpp"

namespace tessorin::capture::sck {

// A serial dispatch queue on which a stream runs its output's sample handler, one block at a
// time. Opaque to the backend. A stream that was given the queue keeps it alive; the queue lives
// until its last reference goes and its pending blocks have run.
class DispatchQueue : public PlatformObject {};

}  // namespace tessorin::capture::sck
