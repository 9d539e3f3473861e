#include "module_pin.hpp"

#include <dlfcn.h>

namespace tessorin::napi {

void pin_module_in_memory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&pin_module_in_memory), &info) == 0 || info.dli_fname == nullptr) return;
  // Taking one more reference with RTLD_NODELETE keeps the library mapped for good; the handle
  // is deliberately never closed.
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace tessorin::napi
