#include "linux/xcb_api.hpp"

namespace tessorin::linux_runtime {

// One loader per table: the library's soname and Debian package, and its list bound entry by
// entry.
#define TESSORIN_XCB_LOADER(Table, loader, LIST, soname, package)                                              \
  const Result<Table, CodedError>& loader() {                                                                  \
    static const Result<Table, CodedError> loaded = []() -> Result<Table, CodedError> {                        \
      Table table{};                                                                                           \
      auto bound = load_functions({soname}, package, [&](SymbolBinder& binder) { LIST(TESSORIN_BIND_ENTRY) }); \
      if (!bound) return bound.error();                                                                        \
      return table;                                                                                            \
    }();                                                                                                       \
    return loaded;                                                                                             \
  }
#define TESSORIN_BIND_ENTRY(function) TESSORIN_BIND(binder, table, function);

TESSORIN_XCB_LOADER(XcbApi, xcb_api, TESSORIN_XCB_FUNCTIONS, "libxcb.so.1", "libxcb1")
TESSORIN_XCB_LOADER(XcbShmApi, xcb_shm_api, TESSORIN_XCB_SHM_FUNCTIONS, "libxcb-shm.so.0", "libxcb-shm0")
TESSORIN_XCB_LOADER(XcbRandrApi, xcb_randr_api, TESSORIN_XCB_RANDR_FUNCTIONS, "libxcb-randr.so.0", "libxcb-randr0")
TESSORIN_XCB_LOADER(XcbRenderApi, xcb_render_api, TESSORIN_XCB_RENDER_FUNCTIONS, "libxcb-render.so.0", "libxcb-render0")
TESSORIN_XCB_LOADER(XcbXfixesApi, xcb_xfixes_api, TESSORIN_XCB_XFIXES_FUNCTIONS, "libxcb-xfixes.so.0", "libxcb-xfixes0")
TESSORIN_XCB_LOADER(XcbCompositeApi, xcb_composite_api, TESSORIN_XCB_COMPOSITE_FUNCTIONS, "libxcb-composite.so.0",
                    "libxcb-composite0")
TESSORIN_XCB_LOADER(XcbDamageApi, xcb_damage_api, TESSORIN_XCB_DAMAGE_FUNCTIONS, "libxcb-damage.so.0", "libxcb-damage0")
TESSORIN_XCB_LOADER(XcbXinputApi, xcb_xinput_api, TESSORIN_XCB_XINPUT_FUNCTIONS, "libxcb-xinput.so.0", "libxcb-xinput0")
TESSORIN_XCB_LOADER(XcbXkbApi, xcb_xkb_api, TESSORIN_XCB_XKB_FUNCTIONS, "libxcb-xkb.so.1", "libxcb-xkb1")

#undef TESSORIN_BIND_ENTRY
#undef TESSORIN_XCB_LOADER

}  // namespace tessorin::linux_runtime
