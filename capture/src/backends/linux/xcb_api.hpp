#pragma once

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "errors.hpp"
#include "result.hpp"

namespace tessorin::capture::x11 {

// Every X call the backend makes, resolved from the XCB libraries at run time so that the addon
// loads (and its mock works) on machines without them. XCB rather than Xlib: its connections are
// safe to share between threads and its errors come back per request, where Xlib reports them
// through a process-wide handler whose default ends the host process.
struct XcbApi {
  // libxcb
  decltype(&xcb_connect) connect;
  decltype(&xcb_connection_has_error) connection_has_error;
  decltype(&xcb_disconnect) disconnect;
  decltype(&xcb_get_setup) get_setup;
  decltype(&xcb_setup_roots_iterator) setup_roots_iterator;
  decltype(&xcb_screen_next) screen_next;
  decltype(&xcb_generate_id) generate_id;
  decltype(&xcb_flush) flush;
  decltype(&xcb_request_check) request_check;
  decltype(&xcb_poll_for_event) poll_for_event;
  decltype(&xcb_get_extension_data) get_extension_data;
  decltype(&xcb_intern_atom) intern_atom;
  decltype(&xcb_intern_atom_reply) intern_atom_reply;
  decltype(&xcb_get_atom_name) get_atom_name;
  decltype(&xcb_get_atom_name_reply) get_atom_name_reply;
  decltype(&xcb_get_atom_name_name) get_atom_name_name;
  decltype(&xcb_get_atom_name_name_length) get_atom_name_name_length;
  decltype(&xcb_get_property) get_property;
  decltype(&xcb_get_property_reply) get_property_reply;
  decltype(&xcb_get_property_value) get_property_value;
  decltype(&xcb_get_property_value_length) get_property_value_length;
  decltype(&xcb_get_geometry) get_geometry;
  decltype(&xcb_get_geometry_reply) get_geometry_reply;
  decltype(&xcb_get_window_attributes) get_window_attributes;
  decltype(&xcb_get_window_attributes_reply) get_window_attributes_reply;
  decltype(&xcb_translate_coordinates) translate_coordinates;
  decltype(&xcb_translate_coordinates_reply) translate_coordinates_reply;
  decltype(&xcb_query_tree) query_tree;
  decltype(&xcb_query_tree_reply) query_tree_reply;
  decltype(&xcb_query_tree_children) query_tree_children;
  decltype(&xcb_query_tree_children_length) query_tree_children_length;
  decltype(&xcb_query_pointer) query_pointer;
  decltype(&xcb_query_pointer_reply) query_pointer_reply;
  decltype(&xcb_change_window_attributes_checked) change_window_attributes_checked;
  decltype(&xcb_free_pixmap) free_pixmap;
  decltype(&xcb_get_image) get_image;
  decltype(&xcb_get_image_reply) get_image_reply;
  decltype(&xcb_grab_server) grab_server;
  decltype(&xcb_ungrab_server) ungrab_server;
  // libxcb-shm
  xcb_extension_t* shm_id;
  decltype(&xcb_shm_query_version) shm_query_version;
  decltype(&xcb_shm_query_version_reply) shm_query_version_reply;
  decltype(&xcb_shm_attach_fd_checked) shm_attach_fd_checked;
  decltype(&xcb_shm_attach_checked) shm_attach_checked;
  decltype(&xcb_shm_detach) shm_detach;
  decltype(&xcb_shm_get_image) shm_get_image;
  decltype(&xcb_shm_get_image_reply) shm_get_image_reply;
  // libxcb-randr
  xcb_extension_t* randr_id;
  decltype(&xcb_randr_query_version) randr_query_version;
  decltype(&xcb_randr_query_version_reply) randr_query_version_reply;
  decltype(&xcb_randr_get_monitors) randr_get_monitors;
  decltype(&xcb_randr_get_monitors_reply) randr_get_monitors_reply;
  decltype(&xcb_randr_get_monitors_monitors_iterator) randr_get_monitors_monitors_iterator;
  decltype(&xcb_randr_monitor_info_next) randr_monitor_info_next;
  decltype(&xcb_randr_select_input) randr_select_input;
  // libxcb-xfixes
  xcb_extension_t* xfixes_id;
  decltype(&xcb_xfixes_query_version) xfixes_query_version;
  decltype(&xcb_xfixes_query_version_reply) xfixes_query_version_reply;
  decltype(&xcb_xfixes_get_cursor_image) xfixes_get_cursor_image;
  decltype(&xcb_xfixes_get_cursor_image_reply) xfixes_get_cursor_image_reply;
  decltype(&xcb_xfixes_get_cursor_image_cursor_image) xfixes_get_cursor_image_cursor_image;
  decltype(&xcb_xfixes_select_cursor_input) xfixes_select_cursor_input;
  // libxcb-composite
  xcb_extension_t* composite_id;
  decltype(&xcb_composite_query_version) composite_query_version;
  decltype(&xcb_composite_query_version_reply) composite_query_version_reply;
  decltype(&xcb_composite_redirect_window) composite_redirect_window;
  decltype(&xcb_composite_unredirect_window) composite_unredirect_window;
  decltype(&xcb_composite_name_window_pixmap_checked) composite_name_window_pixmap_checked;
  // libxcb-damage
  xcb_extension_t* damage_id;
  decltype(&xcb_damage_query_version) damage_query_version;
  decltype(&xcb_damage_query_version_reply) damage_query_version_reply;
  decltype(&xcb_damage_create) damage_create;
  decltype(&xcb_damage_destroy) damage_destroy;
  decltype(&xcb_damage_subtract) damage_subtract;
};

// The table, loaded once per process; a library or function that cannot be loaded is a
// NOT_AVAILABLE naming it, on this call and every later one.
Result<const XcbApi*, CodedError> xcb_api();

}  // namespace tessorin::capture::x11
