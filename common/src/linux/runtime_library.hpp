#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::linux_runtime {

// A shared library opened with dlopen at run time, so the addon loads (and its mocks work) on a
// machine without it. The handle is never closed: tables of its functions live for the process.
class RuntimeLibrary {
 public:
  // Opens the first of `sonames` that loads. On failure a NOT_AVAILABLE that names the library,
  // says why the loader refused it and names `package`, the package that brings it.
  static Result<RuntimeLibrary, CodedError> open(std::initializer_list<const char*> sonames, std::string_view package);

  const std::string& soname() const { return soname_; }
  const std::string& package() const { return package_; }

  // The address of `name`, or nullptr with `why` set to the loader's reason.
  void* find(const char* name, std::string& why) const;

 private:
  RuntimeLibrary(void* handle, std::string soname, std::string package)
      : handle_(handle), soname_(std::move(soname)), package_(std::move(package)) {}

  void* handle_;
  std::string soname_;
  std::string package_;
};

// Fills a table of typed function pointers from one library. The first missing symbol is kept
// as a NOT_AVAILABLE naming it and its library; later binds are skipped.
class SymbolBinder {
 public:
  explicit SymbolBinder(const RuntimeLibrary& library) : library_(library) {}

  template <typename Function>
  void bind(Function*& slot, const char* name) {
    slot = reinterpret_cast<Function*>(find(name));
  }

  // Done when every bound symbol was found, else the first miss.
  Result<Done, CodedError> finish() const;

 private:
  void* find(const char* name);

  const RuntimeLibrary& library_;
  bool missing_ = false;
  CodedError first_miss_{ErrorCode::NotAvailable, {}};
};

// Opens a library from its soname list or returns its NOT_AVAILABLE from the enclosing function.
#define TESSORIN_OPEN_LIBRARY(name, package, ...) \
  TESSORIN_TRY(name, ::tessorin::linux_runtime::RuntimeLibrary::open({__VA_ARGS__}, package))

// Opens the first of `sonames` that loads and lets `bind_all(binder)` fill table entries from it;
// the first library or symbol missing is the NOT_AVAILABLE that names it.
template <typename BindAll>
Result<Done, CodedError> load_functions(std::initializer_list<const char*> sonames, std::string_view package,
                                        BindAll&& bind_all) {
  TESSORIN_TRY(library, RuntimeLibrary::open(sonames, package));
  SymbolBinder binder(library);
  bind_all(binder);
  return binder.finish();
}

// A table member named like the C function, with the function's own type. Tables list their
// functions once, as X(function) entries, and expand the list with this and with a bind.
#define TESSORIN_DECLARE_FUNCTION(function) decltype(&::function) function;

// Binds the table member named like the C function to that function.
#define TESSORIN_BIND(binder, table, function) (binder).bind((table).function, #function)

}  // namespace tessorin::linux_runtime
