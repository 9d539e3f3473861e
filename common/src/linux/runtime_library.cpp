/*
 * Loads shared libraries at run time with dlopen and looks up their symbols with dlsym, turning
 * each loader failure into a NOT_AVAILABLE that names the library, the loader's reason and the
 * package to install; SymbolBinder keeps only the first missing symbol of a table.
 */
#include "linux/runtime_library.hpp"

#include <dlfcn.h>

namespace tessorin::linux_runtime {

namespace {

std::string loader_reason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

Result<RuntimeLibrary, CodedError> RuntimeLibrary::open(std::initializer_list<const char*> sonames,
                                                        std::string_view package) {
  std::string reasons;
  std::string first_name;
  for (const char* soname : sonames) {
    // The error names the first soname tried, while the reasons list every attempt in order,
    // separated by semicolons.
    if (first_name.empty()) first_name = soname;
    // RTLD_LOCAL keeps the library's symbols out of the host's namespace.
    if (void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
      return RuntimeLibrary(handle, soname, std::string(package));
    }
    if (!reasons.empty()) reasons += "; ";
    reasons += loader_reason();
  }
  return CodedError{ErrorCode::NotAvailable, first_name + " could not be loaded (" + reasons + "). Install " +
                                                 std::string(package) + " to use this on Linux."};
}

void* RuntimeLibrary::find(const char* name, std::string& why) const {
  // Clears any earlier error, so the reason read after a failed dlsym is this lookup's own.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) why = loader_reason();
  return address;
}

void* SymbolBinder::find(const char* name) {
  // After the first miss, later binds return null without a lookup, so the error keeps naming that
  // first symbol.
  if (missing_) return nullptr;
  std::string why;
  void* address = library_.find(name, why);
  if (address == nullptr) {
    missing_ = true;
    first_miss_.message = library_.soname() + " has no " + name + " (" + why + "). Install a newer " +
                          library_.package() + " to use this on Linux.";
  }
  return address;
}

Result<Done, CodedError> SymbolBinder::finish() const {
  if (missing_) return first_miss_;
  return Done{};
}

}  // namespace tessorin::linux_runtime
