/*
 * Defines every XCB table's loader from its package and soname.
 */
#include "linux/xcb_api.hpp"

namespace tessorin::linux_runtime {

TESSORIN_XCB_TABLES(TESSORIN_RUNTIME_TABLE_LOADER)

}  // namespace tessorin::linux_runtime
