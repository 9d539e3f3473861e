/*
 * Wraps a dlopen handle so a library is loaded through open, its symbols are fetched with symbol,
 * and the destructor calls dlclose unless keep has cleared the handle.
 */
#pragma once

#include <dlfcn.h>

#include <string>
#include <utility>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::linux_common {

// A library opened with dlopen, closed when dropped unless kept.
class SharedLibrary {
 public:
  static Result<SharedLibrary, CodedError> open(const char* soname) {
    // RTLD_NOW resolves every symbol at load time, so a library with a missing dependency fails
    // here rather than at a later call. RTLD_LOCAL keeps its symbols out of the lookup of
    // libraries loaded afterwards.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      return CodedError{ErrorCode::NotAvailable,
                        std::string(soname) + " could not be loaded; install the package that provides it."};
    }
    return SharedLibrary(handle, soname);
  }
  SharedLibrary(SharedLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), name_(std::move(other.name_)) {}
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  ~SharedLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
  }

  template <class Pointer>
  bool symbol(const char* symbol_name, Pointer& out) const {
    void* address = dlsym(handle_, symbol_name);
    // out is written even on failure, as a null pointer, so callers should check the returned
    // bool.
    out = reinterpret_cast<Pointer>(address);
    return address != nullptr;
  }
  const std::string& name() const { return name_; }
  // With the handle cleared, the destructor skips dlclose and the library stays loaded.
  void keep() { handle_ = nullptr; }

 private:
  SharedLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void* handle_;
  std::string name_;
};

}  // namespace tessorin::linux_common
