#include "backends/linux/xinput_api.hpp"

#include "linux/runtime_library.hpp"

namespace tessorin::input::linux_backend {

namespace {

Result<XInputApi, CodedError> load_xinput_api() {
  XInputApi api{};
  TESSORIN_OPEN_LIBRARY(xcb, "libxcb1", "libxcb.so.1");
  linux_runtime::SymbolBinder from_xcb(xcb);
  TESSORIN_BIND(from_xcb, api, xcb_connect);
  TESSORIN_BIND(from_xcb, api, xcb_disconnect);
  TESSORIN_BIND(from_xcb, api, xcb_connection_has_error);
  TESSORIN_BIND(from_xcb, api, xcb_get_file_descriptor);
  TESSORIN_BIND(from_xcb, api, xcb_get_setup);
  TESSORIN_BIND(from_xcb, api, xcb_setup_roots_iterator);
  TESSORIN_BIND(from_xcb, api, xcb_screen_next);
  TESSORIN_BIND(from_xcb, api, xcb_get_extension_data);
  TESSORIN_BIND(from_xcb, api, xcb_poll_for_event);
  TESSORIN_BIND(from_xcb, api, xcb_poll_for_queued_event);
  TESSORIN_BIND(from_xcb, api, xcb_flush);
  TESSORIN_BIND(from_xcb, api, xcb_request_check);
  TESSORIN_BIND(from_xcb, api, xcb_query_pointer);
  TESSORIN_BIND(from_xcb, api, xcb_query_pointer_reply);
  TESSORIN_TRY(xcb_bound, from_xcb.finish());

  TESSORIN_OPEN_LIBRARY(xinput, "libxcb-xinput0", "libxcb-xinput.so.0");
  linux_runtime::SymbolBinder from_xinput(xinput);
  TESSORIN_BIND(from_xinput, api, xcb_input_id);
  TESSORIN_BIND(from_xinput, api, xcb_input_xi_query_version);
  TESSORIN_BIND(from_xinput, api, xcb_input_xi_query_version_reply);
  TESSORIN_BIND(from_xinput, api, xcb_input_xi_select_events_checked);
  TESSORIN_TRY(xinput_bound, from_xinput.finish());

  TESSORIN_OPEN_LIBRARY(xcb_xkb, "libxcb-xkb1", "libxcb-xkb.so.1");
  linux_runtime::SymbolBinder from_xcb_xkb(xcb_xkb);
  TESSORIN_BIND(from_xcb_xkb, api, xcb_xkb_select_events_checked);
  TESSORIN_TRY(xcb_xkb_bound, from_xcb_xkb.finish());

  TESSORIN_OPEN_LIBRARY(xkbcommon, "libxkbcommon0", "libxkbcommon.so.0");
  linux_runtime::SymbolBinder from_xkbcommon(xkbcommon);
  TESSORIN_BIND(from_xkbcommon, api, xkb_context_new);
  TESSORIN_BIND(from_xkbcommon, api, xkb_context_unref);
  TESSORIN_BIND(from_xkbcommon, api, xkb_keymap_unref);
  TESSORIN_BIND(from_xkbcommon, api, xkb_keymap_key_get_syms_by_level);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_new);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_unref);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_update_mask);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_serialize_mods);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_serialize_layout);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_update_key);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_key_get_layout);
  TESSORIN_BIND(from_xkbcommon, api, xkb_state_mod_name_is_active);
  TESSORIN_BIND(from_xkbcommon, api, xkb_keysym_to_utf32);
  TESSORIN_TRY(xkbcommon_bound, from_xkbcommon.finish());

  TESSORIN_OPEN_LIBRARY(xkbcommon_x11, "libxkbcommon-x11-0", "libxkbcommon-x11.so.0");
  linux_runtime::SymbolBinder from_xkbcommon_x11(xkbcommon_x11);
  TESSORIN_BIND(from_xkbcommon_x11, api, xkb_x11_setup_xkb_extension);
  TESSORIN_BIND(from_xkbcommon_x11, api, xkb_x11_get_core_keyboard_device_id);
  TESSORIN_BIND(from_xkbcommon_x11, api, xkb_x11_keymap_new_from_device);
  TESSORIN_BIND(from_xkbcommon_x11, api, xkb_x11_state_new_from_device);
  TESSORIN_TRY(xkbcommon_x11_bound, from_xkbcommon_x11.finish());
  (void)xcb_bound, (void)xinput_bound, (void)xcb_xkb_bound, (void)xkbcommon_bound, (void)xkbcommon_x11_bound;
  return api;
}

}  // namespace

const Result<XInputApi, CodedError>& xinput_api() {
  static const Result<XInputApi, CodedError> api = load_xinput_api();
  return api;
}

}  // namespace tessorin::input::linux_backend
