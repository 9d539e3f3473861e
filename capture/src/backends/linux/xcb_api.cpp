/*
 * Builds the table of XCB functions at run time from six libraries: libxcb and the shm, randr,
 * xfixes, composite and damage libraries. Each block opens one library and binds every symbol it
 * needs through a SymbolBinder, whose finish() reports any symbol that did not bind. The first
 * block that fails ends the load. xcb_api keeps the result in a function-local static, so loading
 * happens once per process and a failure is returned again on every later call.
 */
#include "xcb_api.hpp"

#include "linux/runtime_library.hpp"

namespace tessorin::capture::x11 {
namespace {

Result<XcbApi, CodedError> load_xcb_api() {
  // Value-initialised, so every pointer starts null until it is bound.
  XcbApi api{};
  {
    TESSORIN_OPEN_LIBRARY(library, "libxcb1", "libxcb.so.1");
    // The individual bind calls are not checked; binding is judged only by finish() at the end of
    // the block.
    linux_runtime::SymbolBinder bind(library);
    bind.bind(api.connect, "xcb_connect");
    bind.bind(api.connection_has_error, "xcb_connection_has_error");
    bind.bind(api.disconnect, "xcb_disconnect");
    bind.bind(api.get_setup, "xcb_get_setup");
    bind.bind(api.setup_roots_iterator, "xcb_setup_roots_iterator");
    bind.bind(api.screen_next, "xcb_screen_next");
    bind.bind(api.generate_id, "xcb_generate_id");
    bind.bind(api.flush, "xcb_flush");
    bind.bind(api.request_check, "xcb_request_check");
    bind.bind(api.poll_for_event, "xcb_poll_for_event");
    bind.bind(api.get_extension_data, "xcb_get_extension_data");
    bind.bind(api.intern_atom, "xcb_intern_atom");
    bind.bind(api.intern_atom_reply, "xcb_intern_atom_reply");
    bind.bind(api.get_atom_name, "xcb_get_atom_name");
    bind.bind(api.get_atom_name_reply, "xcb_get_atom_name_reply");
    bind.bind(api.get_atom_name_name, "xcb_get_atom_name_name");
    bind.bind(api.get_atom_name_name_length, "xcb_get_atom_name_name_length");
    bind.bind(api.get_property, "xcb_get_property");
    bind.bind(api.get_property_reply, "xcb_get_property_reply");
    bind.bind(api.get_property_value, "xcb_get_property_value");
    bind.bind(api.get_property_value_length, "xcb_get_property_value_length");
    bind.bind(api.get_geometry, "xcb_get_geometry");
    bind.bind(api.get_geometry_reply, "xcb_get_geometry_reply");
    bind.bind(api.get_window_attributes, "xcb_get_window_attributes");
    bind.bind(api.get_window_attributes_reply, "xcb_get_window_attributes_reply");
    bind.bind(api.translate_coordinates, "xcb_translate_coordinates");
    bind.bind(api.translate_coordinates_reply, "xcb_translate_coordinates_reply");
    bind.bind(api.query_tree, "xcb_query_tree");
    bind.bind(api.query_tree_reply, "xcb_query_tree_reply");
    bind.bind(api.query_tree_children, "xcb_query_tree_children");
    bind.bind(api.query_tree_children_length, "xcb_query_tree_children_length");
    bind.bind(api.query_pointer, "xcb_query_pointer");
    bind.bind(api.query_pointer_reply, "xcb_query_pointer_reply");
    bind.bind(api.change_window_attributes_checked, "xcb_change_window_attributes_checked");
    bind.bind(api.free_pixmap, "xcb_free_pixmap");
    bind.bind(api.get_image, "xcb_get_image");
    bind.bind(api.get_image_reply, "xcb_get_image_reply");
    bind.bind(api.grab_server, "xcb_grab_server");
    bind.bind(api.ungrab_server, "xcb_ungrab_server");
    // Only the error matters here; the success value is discarded.
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  {
    TESSORIN_OPEN_LIBRARY(library, "libxcb-shm0", "libxcb-shm.so.0");
    linux_runtime::SymbolBinder bind(library);
    // This is a data symbol, not a function. Its address is the xcb_extension_t* that the
    // extension queries take.
    bind.bind(api.shm_id, "xcb_shm_id");
    bind.bind(api.shm_query_version, "xcb_shm_query_version");
    bind.bind(api.shm_query_version_reply, "xcb_shm_query_version_reply");
    // Both the fd and plain attach calls are required, so a library that lacks either one fails
    // the whole load.
    bind.bind(api.shm_attach_fd_checked, "xcb_shm_attach_fd_checked");
    bind.bind(api.shm_attach_checked, "xcb_shm_attach_checked");
    bind.bind(api.shm_detach, "xcb_shm_detach");
    bind.bind(api.shm_get_image, "xcb_shm_get_image");
    bind.bind(api.shm_get_image_reply, "xcb_shm_get_image_reply");
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  {
    // A missing extension library makes the whole table unavailable, not just that extension.
    TESSORIN_OPEN_LIBRARY(library, "libxcb-randr0", "libxcb-randr.so.0");
    linux_runtime::SymbolBinder bind(library);
    bind.bind(api.randr_id, "xcb_randr_id");
    bind.bind(api.randr_query_version, "xcb_randr_query_version");
    bind.bind(api.randr_query_version_reply, "xcb_randr_query_version_reply");
    bind.bind(api.randr_get_monitors, "xcb_randr_get_monitors");
    bind.bind(api.randr_get_monitors_reply, "xcb_randr_get_monitors_reply");
    bind.bind(api.randr_get_monitors_monitors_iterator, "xcb_randr_get_monitors_monitors_iterator");
    bind.bind(api.randr_monitor_info_next, "xcb_randr_monitor_info_next");
    bind.bind(api.randr_select_input, "xcb_randr_select_input");
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  {
    TESSORIN_OPEN_LIBRARY(library, "libxcb-xfixes0", "libxcb-xfixes.so.0");
    linux_runtime::SymbolBinder bind(library);
    bind.bind(api.xfixes_id, "xcb_xfixes_id");
    bind.bind(api.xfixes_query_version, "xcb_xfixes_query_version");
    bind.bind(api.xfixes_query_version_reply, "xcb_xfixes_query_version_reply");
    bind.bind(api.xfixes_get_cursor_image, "xcb_xfixes_get_cursor_image");
    bind.bind(api.xfixes_get_cursor_image_reply, "xcb_xfixes_get_cursor_image_reply");
    bind.bind(api.xfixes_get_cursor_image_cursor_image, "xcb_xfixes_get_cursor_image_cursor_image");
    bind.bind(api.xfixes_select_cursor_input, "xcb_xfixes_select_cursor_input");
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  {
    TESSORIN_OPEN_LIBRARY(library, "libxcb-composite0", "libxcb-composite.so.0");
    linux_runtime::SymbolBinder bind(library);
    bind.bind(api.composite_id, "xcb_composite_id");
    bind.bind(api.composite_query_version, "xcb_composite_query_version");
    bind.bind(api.composite_query_version_reply, "xcb_composite_query_version_reply");
    bind.bind(api.composite_redirect_window, "xcb_composite_redirect_window");
    bind.bind(api.composite_unredirect_window, "xcb_composite_unredirect_window");
    bind.bind(api.composite_name_window_pixmap_checked, "xcb_composite_name_window_pixmap_checked");
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  {
    TESSORIN_OPEN_LIBRARY(library, "libxcb-damage0", "libxcb-damage.so.0");
    linux_runtime::SymbolBinder bind(library);
    bind.bind(api.damage_id, "xcb_damage_id");
    bind.bind(api.damage_query_version, "xcb_damage_query_version");
    bind.bind(api.damage_query_version_reply, "xcb_damage_query_version_reply");
    bind.bind(api.damage_create, "xcb_damage_create");
    bind.bind(api.damage_destroy, "xcb_damage_destroy");
    bind.bind(api.damage_subtract, "xcb_damage_subtract");
    TESSORIN_TRY(bound, bind.finish());
    (void)bound;
  }
  // Reached only when all six blocks have bound.
  return api;
}

}  // namespace

Result<const XcbApi*, CodedError> xcb_api() {
  // The static is initialised once, on the first call (thread-safe since C++11), and never
  // retried, so a failure stays for the process.
  static const Result<XcbApi, CodedError> loaded = load_xcb_api();
  if (!loaded) return loaded.error();
  // The pointer refers to the static, so it stays valid for the life of the process.
  return &loaded.value();
}

}  // namespace tessorin::capture::x11
