/*
 * Tests the Linux runtime loader: opening a shared library from a list of sonames, binding named
 * symbols into tables of function pointers, loading, caching and joining such tables, and picking
 * the X display to connect to. Each failure path is expected to give ErrorCode::NotAvailable with
 * a message naming what is missing, such as the soname, the symbol or the environment variable,
 * and what to install or enable. The two X-macro lists drive both the generated libc table and a
 * table whose second function no library exports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "linux/display_reach.hpp"
#include "linux/runtime_library.hpp"

// Declared for its type alone: no library has it.
extern "C" int tessorin_absent_function(int);

namespace tessorin::linux_runtime {
namespace {

// X-macro list of two real libc functions; each entry is handed to whatever macro X is, so one
// list can declare the table's fields and bind them.
#define TESSORIN_TEST_LIBC_FUNCTIONS(X) \
  X(strlen)                             \
  X(strcmp)
// Pairs a symbol libc has with one no library has, so loading from libc.so.6 opens the library but
// fails while binding.
#define TESSORIN_TEST_PARTLY_ABSENT_FUNCTIONS(X) \
  X(strlen)                                      \
  X(tessorin_absent_function)

// Generates LibcTable and its libc_table() accessor from the list. The loader tries its sonames in
// order, so the absent one is passed over and libc.so.6 fills the table; "libc6" is the package an
// error would name.
TESSORIN_RUNTIME_TABLE(LibcTable, libc_table, TESSORIN_TEST_LIBC_FUNCTIONS)
TESSORIN_RUNTIME_TABLE_LOADER(LibcTable, libc_table, TESSORIN_TEST_LIBC_FUNCTIONS, "libc6", "libtessorin-absent.so.7",
                              "libc.so.6")
struct PartlyAbsentTable {
  // One field per listed function, declared by the same macro the generated table uses; no
  // accessor is generated, so the test drives load_table itself.
  TESSORIN_TEST_PARTLY_ABSENT_FUNCTIONS(TESSORIN_DECLARE_FUNCTION)
};

::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
  // Returns an AssertionResult instead of a bool so that a failed EXPECT prints the whole text and
  // the part it lacks.
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

TEST(RuntimeLibraryTest, MissingLibraryIsNotAvailableNamingItAndItsPackage) {
  // Both sonames are absent, so the message has to account for every attempt; "libabsent7" is the
  // package the user is told to install.
  auto library = RuntimeLibrary::open({"libtessorin-absent.so.7", "libtessorin-absent.so"}, "libabsent7");
  ASSERT_FALSE(library.ok());
  EXPECT_EQ(library.error().code, ErrorCode::NotAvailable);
  EXPECT_TRUE(Contains(library.error().message, "libtessorin-absent.so.7 could not be loaded"));
  // Every soname tried appears with the loader's reason.
  EXPECT_TRUE(Contains(library.error().message, "libtessorin-absent.so:"));
  // The package name given to open ends up in the install hint.
  EXPECT_TRUE(Contains(library.error().message, "Install libabsent7"));
}

TEST(RuntimeLibraryTest, LaterSonameIsTriedWhenTheFirstIsAbsent) {
  // The first soname fails and the second loads; soname() reports the one that actually loaded,
  // not the first one asked for.
  auto library = RuntimeLibrary::open({"libtessorin-absent.so.7", "libc.so.6"}, "libc6");
  ASSERT_TRUE(library.ok()) << library.error().message;
  EXPECT_EQ(library.value().soname(), "libc.so.6");
}

// A hand-written table: one null-initialised pointer per symbol, typed with decltype so a bound
// pointer carries the function's real signature.
struct CTable {
  decltype(&::strlen) strlen = nullptr;
  decltype(&::strcmp) strcmp = nullptr;
};

TEST(SymbolBinderTest, FillsTheTableWithCallableFunctions) {
  auto library = RuntimeLibrary::open({"libc.so.6"}, "libc6");
  ASSERT_TRUE(library.ok());
  CTable table;
  SymbolBinder binder(library.value());
  TESSORIN_BIND(binder, table, strlen);
  TESSORIN_BIND(binder, table, strcmp);
  // Missing symbols are reported by finish(), so the fields are called only after finish() has
  // succeeded.
  ASSERT_TRUE(binder.finish().ok());
  EXPECT_EQ(table.strlen("tessorin"), 8u);
  EXPECT_EQ(table.strcmp("a", "a"), 0);
}

TEST(SymbolBinderTest, FirstMissingSymbolIsNotAvailableNamingSymbolAndLibrary) {
  auto library = RuntimeLibrary::open({"libc.so.6"}, "libc6");
  ASSERT_TRUE(library.ok());
  // Two absent names come before a present one, so the test can check which failure finish()
  // reports.
  void (*absent_one)() = nullptr;
  void (*absent_two)() = nullptr;
  decltype(&::strlen) present = nullptr;
  SymbolBinder binder(library.value());
  binder.bind(absent_one, "tessorin_absent_one");
  binder.bind(absent_two, "tessorin_absent_two");
  binder.bind(present, "strlen");
  auto finished = binder.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().code, ErrorCode::NotAvailable);
  EXPECT_TRUE(Contains(finished.error().message, "libc.so.6 has no tessorin_absent_one"));
  // The second absent name is left out: finish() reports the first missing symbol only.
  EXPECT_FALSE(Contains(finished.error().message, "tessorin_absent_two"));
  // A symbol that was not found leaves its pointer null.
  EXPECT_EQ(absent_one, nullptr);
}

TEST(RuntimeTableTest, LoaderFillsTheTableOnceFromTheFirstSonameThatLoads) {
  // Held by reference: libc_table() hands out a result kept for the process, which the address
  // comparison below depends on.
  const Result<LibcTable, CodedError>& loaded = libc_table();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded.value().strlen("tessorin"), 8u);
  EXPECT_LT(loaded.value().strcmp("a", "b"), 0);
  // Kept for the process: later calls see the same table.
  EXPECT_EQ(&libc_table(), &loaded);
}

// Covers both ways load_table fails: the library cannot be opened, or it opens but a listed
// function is missing; either way the package name must appear.
TEST(RuntimeTableTest, MissingLibraryOrFunctionIsNotAvailableNamingIt) {
  struct Case {
    std::initializer_list<const char*> sonames;
    const char* message_part;
  };
  const Case cases[] = {
      {{"libtessorin-absent.so.7"}, "libtessorin-absent.so.7 could not be loaded"},
      {{"libc.so.6"}, "libc.so.6 has no tessorin_absent_function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_part);
    // TESSORIN_BIND_ALL turns the function list into the binding step that load_table runs once a
    // soname has opened.
    auto loaded = load_table<PartlyAbsentTable>(
        c.sonames, "libabsent7", TESSORIN_BIND_ALL(PartlyAbsentTable, TESSORIN_TEST_PARTLY_ABSENT_FUNCTIONS));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code, ErrorCode::NotAvailable);
    EXPECT_TRUE(Contains(loaded.error().message, c.message_part));
    EXPECT_TRUE(Contains(loaded.error().message, "libabsent7"));
  }
}

// join_tables builds one type deriving from every table; the arguments are checked in the order
// given and the first error is returned as is.
TEST(RuntimeTableTest, JoinedTablesTakeTheFirstFailureInTheOrderGiven) {
  struct First {
    int first;
  };
  struct Second {
    int second;
  };
  struct Third {
    int third;
  };
  // Deriving from all three lets each loaded table be copied into its own base subobject of the
  // joined value.
  struct Joined : First, Second, Third {};
  const Result<First, CodedError> first = First{1};
  const Result<Second, CodedError> second = Second{2};
  const Result<Second, CodedError> second_missing = CodedError{ErrorCode::NotAvailable, "no second"};
  const Result<Third, CodedError> third = Third{3};
  const Result<Third, CodedError> third_missing = CodedError{ErrorCode::NotAvailable, "no third"};

  const Result<Joined, CodedError> all = join_tables<Joined>(first, second, third);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value().first, 1);
  EXPECT_EQ(all.value().second, 2);
  EXPECT_EQ(all.value().third, 3);

  // Both the second and the third table fail; the second's message wins because it comes first in
  // the argument list.
  const Result<Joined, CodedError> two_missing = join_tables<Joined>(first, second_missing, third_missing);
  ASSERT_FALSE(two_missing.ok());
  EXPECT_EQ(two_missing.error().message, "no second");
  const Result<Joined, CodedError> last_missing = join_tables<Joined>(first, second, third_missing);
  ASSERT_FALSE(last_missing.ok());
  EXPECT_EQ(last_missing.error().message, "no third");
}

// display_to_reach takes the DISPLAY and WAYLAND_DISPLAY values; a non-empty DISPLAY is returned
// unchanged, while an empty or unset one is refused with a shared lead sentence plus a part that
// depends on whether Wayland is present.
TEST(DisplayReachTest, NamedDisplayIsReachedAndUnnamedOnesSayWhyAndWhatToDo) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* reached;  // nullptr: refused at once
    const char* sentence_part;
  };
  const Case cases[] = {
      {":3", nullptr, ":3", nullptr},
      {":3", "wayland-0", ":3", nullptr},  // XWayland serves the display
      {nullptr, nullptr, nullptr, "DISPLAY is not set"},
      {"", nullptr, nullptr, "DISPLAY is not set"},
      {nullptr, "wayland-0", nullptr, "Wayland session without XWayland"},
      {"", "wayland-0", nullptr, "Enable XWayland"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("DISPLAY=") + (c.display ? c.display : "(unset)") +
                 " WAYLAND_DISPLAY=" + (c.wayland ? c.wayland : "(unset)"));
    auto reached = display_to_reach({c.display, c.wayland});
    if (c.reached != nullptr) {
      ASSERT_TRUE(reached.ok());
      EXPECT_EQ(reached.value(), c.reached);
    } else {
      ASSERT_FALSE(reached.ok());
      EXPECT_EQ(reached.error().code, ErrorCode::NotAvailable);
      EXPECT_TRUE(Contains(reached.error().message, "No X display is reachable"));
      EXPECT_TRUE(Contains(reached.error().message, c.sentence_part));
    }
  }
}

// display_refused covers a DISPLAY that was set but refused the connection; the XWayland hint is
// added only when WAYLAND_DISPLAY is set.
TEST(DisplayReachTest, RefusedDisplayNamesItAndMentionsXWaylandOnlyOnWayland) {
  CodedError x11 = display_refused({":41", nullptr});
  EXPECT_EQ(x11.code, ErrorCode::NotAvailable);
  EXPECT_TRUE(Contains(x11.message, "DISPLAY=\":41\" refused the connection"));
  EXPECT_FALSE(Contains(x11.message, "XWayland"));
  EXPECT_TRUE(Contains(display_refused({":41", "wayland-1"}).message, "XWayland must be running"));
}

}  // namespace
}  // namespace tessorin::linux_runtime
