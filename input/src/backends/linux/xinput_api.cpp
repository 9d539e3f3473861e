#include "backends/linux/xinput_api.hpp"

#include "linux/runtime_library.hpp"

namespace tessorin::input::linux_backend {

namespace {

Result<XInputApi, CodedError> load_xinput_api() {
  // In order of need: a machine without an X client library at all hears about that first.
  const auto& xcb = linux_runtime::xcb_api();
  if (!xcb) return xcb.error();
  const auto& xinput = linux_runtime::xcb_xinput_api();
  if (!xinput) return xinput.error();
  const auto& xkb = linux_runtime::xcb_xkb_api();
  if (!xkb) return xkb.error();
  XInputApi api{};
  static_cast<linux_runtime::XcbApi&>(api) = xcb.value();
  static_cast<linux_runtime::XcbXinputApi&>(api) = xinput.value();
  static_cast<linux_runtime::XcbXkbApi&>(api) = xkb.value();
#define TESSORIN_BIND_INPUT(function) TESSORIN_BIND(binder, api, function);
  using linux_runtime::load_functions;
  using Binder = linux_runtime::SymbolBinder;
  const Result<Done, CodedError> loads[] = {
      load_functions({"libxkbcommon.so.0"}, "libxkbcommon0",
                     [&](Binder& binder) { TESSORIN_XKBCOMMON_FUNCTIONS(TESSORIN_BIND_INPUT) }),
      load_functions({"libxkbcommon-x11.so.0"}, "libxkbcommon-x11-0",
                     [&](Binder& binder) { TESSORIN_XKBCOMMON_X11_FUNCTIONS(TESSORIN_BIND_INPUT) }),
  };
#undef TESSORIN_BIND_INPUT
  for (const auto& loaded : loads) {
    if (!loaded) return loaded.error();
  }
  return api;
}

}  // namespace

const Result<XInputApi, CodedError>& xinput_api() {
  static const Result<XInputApi, CodedError> api = load_xinput_api();
  return api;
}

}  // namespace tessorin::input::linux_backend
