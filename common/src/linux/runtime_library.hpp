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

// Opens the first of `sonames` that loads and fills a Table from it through
// `bind_all(binder, table)`; the first library or symbol missing is the NOT_AVAILABLE that names it.
template <typename Table, typename BindAll>
Result<Table, CodedError> load_table(std::initializer_list<const char*> sonames, std::string_view package,
                                     BindAll&& bind_all) {
  TESSORIN_TRY(library, RuntimeLibrary::open(sonames, package));
  SymbolBinder binder(library);
  Table table{};
  bind_all(binder, table);
  const Result<Done, CodedError> bound = binder.finish();
  if (!bound) return bound.error();
  return table;
}

// A Whole made of loaded tables (its bases, in the order given): the first table that failed to
// load gives the error, so a machine without the most basic library hears about that first.
template <typename Whole, typename... Tables>
Result<Whole, CodedError> join_tables(const Result<Tables, CodedError>&... loaded) {
  const CodedError* failed = nullptr;
  ((failed = failed == nullptr && !loaded ? &loaded.error() : failed), ...);
  if (failed != nullptr) return *failed;
  return Whole{loaded.value()...};
}

// A table member named like the C function, with the function's own type. Tables list their
// functions once, as X(function) entries, and expand the list with this and with a bind.
#define TESSORIN_DECLARE_FUNCTION(function) decltype(&::function) function;

// Binds the table member named like the C function to that function.
#define TESSORIN_BIND(binder, table, function) (binder).bind((table).function, #function)
#define TESSORIN_BIND_FUNCTION(function) TESSORIN_BIND(binder, table, function);

// The `bind_all` of load_table for a Table declared from LIST.
#define TESSORIN_BIND_ALL(Table, LIST) \
  [](::tessorin::linux_runtime::SymbolBinder& binder, Table& table) { LIST(TESSORIN_BIND_FUNCTION) }

// Declares a table of the X(function) entries of LIST and `loader()`, which gives it loaded on
// first use and kept for the process, or the NOT_AVAILABLE naming the library or the missing
// function.
#define TESSORIN_RUNTIME_TABLE(Table, loader, LIST) \
  struct Table {                                    \
    LIST(TESSORIN_DECLARE_FUNCTION)                 \
  };                                                \
  const ::tessorin::Result<Table, ::tessorin::CodedError>& loader();

// Defines that `loader()`: the table bound from the first of the sonames that loads, `package`
// being the package that brings the library.
#define TESSORIN_RUNTIME_TABLE_LOADER(Table, loader, LIST, package, ...)                                      \
  const ::tessorin::Result<Table, ::tessorin::CodedError>& loader() {                                         \
    static const ::tessorin::Result<Table, ::tessorin::CodedError> loaded =                                   \
        ::tessorin::linux_runtime::load_table<Table>({__VA_ARGS__}, package, TESSORIN_BIND_ALL(Table, LIST)); \
    return loaded;                                                                                            \
  }

}  // namespace tessorin::linux_runtime
