#include "xcb_api.hpp"

#include <string>

#include "shared_library.hpp"

namespace tessorin::capture::x11 {
namespace {

Result<XcbApi, CodedError> load_xcb_api() {
  XcbApi api{};
  TESSORIN_TRY(xcb, linux_common::SharedLibrary::open("libxcb.so.1"));
  TESSORIN_TRY(shm, linux_common::SharedLibrary::open("libxcb-shm.so.0"));
  TESSORIN_TRY(randr, linux_common::SharedLibrary::open("libxcb-randr.so.0"));
  TESSORIN_TRY(xfixes, linux_common::SharedLibrary::open("libxcb-xfixes.so.0"));
  TESSORIN_TRY(composite, linux_common::SharedLibrary::open("libxcb-composite.so.0"));
  TESSORIN_TRY(damage, linux_common::SharedLibrary::open("libxcb-damage.so.0"));
  bool all = true;
  // Resolves one function into its field; the first one missing is reported below.
  std::string missing;
  auto resolve = [&](const linux_common::SharedLibrary& library, auto& field, const char* symbol) {
    if (!all) return;
    if (!library.symbol(symbol, field)) {
      all = false;
      missing = std::string(symbol) + " in " + library.name();
    }
  };
#define XCB_FN(library, field, symbol) resolve(library, api.field, #symbol)
  XCB_FN(xcb, connect, xcb_connect);
  XCB_FN(xcb, connection_has_error, xcb_connection_has_error);
  XCB_FN(xcb, disconnect, xcb_disconnect);
  XCB_FN(xcb, get_setup, xcb_get_setup);
  XCB_FN(xcb, setup_roots_iterator, xcb_setup_roots_iterator);
  XCB_FN(xcb, screen_next, xcb_screen_next);
  XCB_FN(xcb, generate_id, xcb_generate_id);
  XCB_FN(xcb, flush, xcb_flush);
  XCB_FN(xcb, request_check, xcb_request_check);
  XCB_FN(xcb, poll_for_event, xcb_poll_for_event);
  XCB_FN(xcb, get_extension_data, xcb_get_extension_data);
  XCB_FN(xcb, intern_atom, xcb_intern_atom);
  XCB_FN(xcb, intern_atom_reply, xcb_intern_atom_reply);
  XCB_FN(xcb, get_atom_name, xcb_get_atom_name);
  XCB_FN(xcb, get_atom_name_reply, xcb_get_atom_name_reply);
  XCB_FN(xcb, get_atom_name_name, xcb_get_atom_name_name);
  XCB_FN(xcb, get_atom_name_name_length, xcb_get_atom_name_name_length);
  XCB_FN(xcb, get_property, xcb_get_property);
  XCB_FN(xcb, get_property_reply, xcb_get_property_reply);
  XCB_FN(xcb, get_property_value, xcb_get_property_value);
  XCB_FN(xcb, get_property_value_length, xcb_get_property_value_length);
  XCB_FN(xcb, get_geometry, xcb_get_geometry);
  XCB_FN(xcb, get_geometry_reply, xcb_get_geometry_reply);
  XCB_FN(xcb, get_window_attributes, xcb_get_window_attributes);
  XCB_FN(xcb, get_window_attributes_reply, xcb_get_window_attributes_reply);
  XCB_FN(xcb, translate_coordinates, xcb_translate_coordinates);
  XCB_FN(xcb, translate_coordinates_reply, xcb_translate_coordinates_reply);
  XCB_FN(xcb, query_tree, xcb_query_tree);
  XCB_FN(xcb, query_tree_reply, xcb_query_tree_reply);
  XCB_FN(xcb, query_tree_children, xcb_query_tree_children);
  XCB_FN(xcb, query_tree_children_length, xcb_query_tree_children_length);
  XCB_FN(xcb, query_pointer, xcb_query_pointer);
  XCB_FN(xcb, query_pointer_reply, xcb_query_pointer_reply);
  XCB_FN(xcb, change_window_attributes_checked, xcb_change_window_attributes_checked);
  XCB_FN(xcb, free_pixmap, xcb_free_pixmap);
  XCB_FN(xcb, get_image, xcb_get_image);
  XCB_FN(xcb, get_image_reply, xcb_get_image_reply);
  XCB_FN(xcb, grab_server, xcb_grab_server);
  XCB_FN(xcb, ungrab_server, xcb_ungrab_server);
  XCB_FN(shm, shm_id, xcb_shm_id);
  XCB_FN(shm, shm_query_version, xcb_shm_query_version);
  XCB_FN(shm, shm_query_version_reply, xcb_shm_query_version_reply);
  XCB_FN(shm, shm_attach_fd_checked, xcb_shm_attach_fd_checked);
  XCB_FN(shm, shm_attach_checked, xcb_shm_attach_checked);
  XCB_FN(shm, shm_detach, xcb_shm_detach);
  XCB_FN(shm, shm_get_image, xcb_shm_get_image);
  XCB_FN(shm, shm_get_image_reply, xcb_shm_get_image_reply);
  XCB_FN(randr, randr_id, xcb_randr_id);
  XCB_FN(randr, randr_query_version, xcb_randr_query_version);
  XCB_FN(randr, randr_query_version_reply, xcb_randr_query_version_reply);
  XCB_FN(randr, randr_get_monitors, xcb_randr_get_monitors);
  XCB_FN(randr, randr_get_monitors_reply, xcb_randr_get_monitors_reply);
  XCB_FN(randr, randr_get_monitors_monitors_iterator, xcb_randr_get_monitors_monitors_iterator);
  XCB_FN(randr, randr_monitor_info_next, xcb_randr_monitor_info_next);
  XCB_FN(randr, randr_select_input, xcb_randr_select_input);
  XCB_FN(xfixes, xfixes_id, xcb_xfixes_id);
  XCB_FN(xfixes, xfixes_query_version, xcb_xfixes_query_version);
  XCB_FN(xfixes, xfixes_query_version_reply, xcb_xfixes_query_version_reply);
  XCB_FN(xfixes, xfixes_get_cursor_image, xcb_xfixes_get_cursor_image);
  XCB_FN(xfixes, xfixes_get_cursor_image_reply, xcb_xfixes_get_cursor_image_reply);
  XCB_FN(xfixes, xfixes_get_cursor_image_cursor_image, xcb_xfixes_get_cursor_image_cursor_image);
  XCB_FN(xfixes, xfixes_select_cursor_input, xcb_xfixes_select_cursor_input);
  XCB_FN(composite, composite_id, xcb_composite_id);
  XCB_FN(composite, composite_query_version, xcb_composite_query_version);
  XCB_FN(composite, composite_query_version_reply, xcb_composite_query_version_reply);
  XCB_FN(composite, composite_redirect_window, xcb_composite_redirect_window);
  XCB_FN(composite, composite_unredirect_window, xcb_composite_unredirect_window);
  XCB_FN(composite, composite_name_window_pixmap_checked, xcb_composite_name_window_pixmap_checked);
  XCB_FN(damage, damage_id, xcb_damage_id);
  XCB_FN(damage, damage_query_version, xcb_damage_query_version);
  XCB_FN(damage, damage_query_version_reply, xcb_damage_query_version_reply);
  XCB_FN(damage, damage_create, xcb_damage_create);
  XCB_FN(damage, damage_destroy, xcb_damage_destroy);
  XCB_FN(damage, damage_subtract, xcb_damage_subtract);
#undef XCB_FN
  if (!all) return CodedError{ErrorCode::NotAvailable, "The installed X libraries lack " + missing + "."};
  // The libraries stay loaded for the life of the process: the table points into them.
  for (linux_common::SharedLibrary* library : {&xcb, &shm, &randr, &xfixes, &composite, &damage}) library->keep();
  return api;
}

}  // namespace

Result<const XcbApi*, CodedError> xcb_api() {
  static const Result<XcbApi, CodedError> loaded = load_xcb_api();
  if (!loaded) return loaded.error();
  return &loaded.value();
}

}  // namespace tessorin::capture::x11
