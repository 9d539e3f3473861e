#pragma once

namespace tessorin::napi {

// Keeps the shared library that holds this code loaded until the process ends. The addons keep
// process-wide state and detached threads, so a host that unloads the library (after the only
// worker that loaded it ended) must not take the code away from under them.
void pin_module_in_memory();

}  // namespace tessorin::napi
