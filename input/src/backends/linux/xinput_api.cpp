#include "backends/linux/xinput_api.hpp"

namespace tessorin::input::linux_backend {

TESSORIN_RUNTIME_TABLE_LOADER(XkbcommonApi, xkbcommon_api, TESSORIN_XKBCOMMON_FUNCTIONS, "libxkbcommon0",
                              "libxkbcommon.so.0")
TESSORIN_RUNTIME_TABLE_LOADER(XkbcommonX11Api, xkbcommon_x11_api, TESSORIN_XKBCOMMON_X11_FUNCTIONS,
                              "libxkbcommon-x11-0", "libxkbcommon-x11.so.0")

const Result<XInputApi, CodedError>& xinput_api() {
  // In order of need: a machine without an X client library at all hears about that first.
  static const Result<XInputApi, CodedError> api =
      linux_runtime::join_tables<XInputApi>(linux_runtime::xcb_api(), linux_runtime::xcb_xinput_api(),
                                            linux_runtime::xcb_xkb_api(), xkbcommon_api(), xkbcommon_x11_api());
  return api;
}

}  // namespace tessorin::input::linux_backend
