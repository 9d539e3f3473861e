#pragma once

#include <memory>

#include "errors.hpp"
#include "linux/xcb_api.hpp"
#include "linux/xcb_connection.hpp"
#include "result.hpp"

namespace tessorin::capture::linux_backend::x11 {

using linux_runtime::Reply;
using linux_runtime::XcbConnection;

// The X libraries capture calls: libxcb and the extensions that share memory (MIT-SHM), list
// monitors (RandR), read the cursor (XFixes), keep a window's pixels (Composite) and say what
// changed (DAMAGE).
struct X11Api : linux_runtime::XcbApi,
                linux_runtime::XcbShmApi,
                linux_runtime::XcbRandrApi,
                linux_runtime::XcbXfixesApi,
                linux_runtime::XcbCompositeApi,
                linux_runtime::XcbDamageApi {};

// Loaded on first use and kept for the process; NOT_AVAILABLE naming the first library or
// function missing.
const Result<X11Api, CodedError>& x11_api();
// The table, once an open_x11() has succeeded.
inline const X11Api& x11() { return x11_api().value(); }

// A connection for capture: NOT_AVAILABLE with a sentence that says why when no display is
// reachable, the X libraries are missing or the screen's pixels are not 32-bit BGRX. Each session
// thread and each listing opens its own, so no connection is shared between threads.
Result<std::unique_ptr<XcbConnection>, CodedError> open_x11();

}  // namespace tessorin::capture::linux_backend::x11
