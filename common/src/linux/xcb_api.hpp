/*
 * Declares the XCB function tables that the Linux desktop backends call through, one table per
 * shared library. Each TESSORIN_XCB_*_FUNCTIONS list is an X-macro. Expanded through
 * TESSORIN_DECLARE_FUNCTION, it gives struct members typed from the real prototypes in the
 * included headers. Expanded through TESSORIN_BIND_FUNCTION, it gives the dlsym lookups that fill
 * those members, so a function is added by one entry in its list. TESSORIN_XCB_TABLES ties each
 * list to its table and loader names, the Debian package and the soname; this header expands it
 * into declarations and xcb_api.cpp into loader definitions.
 */
#pragma once

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>
// xcb's XKB header names a struct member `explicit`, which C++ reserves.
#define explicit explicit_components
#include <xcb/xkb.h>
#undef explicit

#include "errors.hpp"
#include "linux/runtime_library.hpp"
#include "result.hpp"

// The XCB functions the desktop backends call, one list per library, resolved at run time so
// the addons load (and their mocks work) on machines without them. XCB rather than Xlib: its
// errors come back per request, where Xlib reports them through a process-wide handler whose
// default ends the host process. Replies are taken with xcb_poll_for_reply (see XcbConnection),
// so the lists hold no xcb_*_reply functions.

// libxcb
#define TESSORIN_XCB_FUNCTIONS(X)         \
  X(xcb_connect)                          \
  X(xcb_disconnect)                       \
  X(xcb_connection_has_error)             \
  X(xcb_get_file_descriptor)              \
  X(xcb_get_setup)                        \
  X(xcb_setup_roots_iterator)             \
  X(xcb_screen_next)                      \
  X(xcb_generate_id)                      \
  X(xcb_flush)                            \
  X(xcb_request_check)                    \
  X(xcb_poll_for_event)                   \
  X(xcb_poll_for_queued_event)            \
  X(xcb_poll_for_reply)                   \
  X(xcb_get_extension_data)               \
  X(xcb_prefetch_extension_data)          \
  X(xcb_get_input_focus)                  \
  X(xcb_intern_atom)                      \
  X(xcb_get_atom_name)                    \
  X(xcb_get_atom_name_name)               \
  X(xcb_get_atom_name_name_length)        \
  X(xcb_get_property)                     \
  X(xcb_get_property_value)               \
  X(xcb_get_property_value_length)        \
  X(xcb_get_geometry)                     \
  X(xcb_get_window_attributes)            \
  X(xcb_translate_coordinates)            \
  X(xcb_query_tree)                       \
  X(xcb_query_tree_children)              \
  X(xcb_query_tree_children_length)       \
  X(xcb_query_pointer)                    \
  X(xcb_change_window_attributes_checked) \
  X(xcb_free_pixmap)                      \
  X(xcb_get_image)                        \
  X(xcb_grab_server)                      \
  X(xcb_ungrab_server)

// libxcb-shm
#define TESSORIN_XCB_SHM_FUNCTIONS(X) \
  X(xcb_shm_id)                       \
  X(xcb_shm_query_version)            \
  X(xcb_shm_attach_fd_checked)        \
  X(xcb_shm_attach_checked)           \
  X(xcb_shm_detach)                   \
  X(xcb_shm_get_image)                \
  X(xcb_shm_create_pixmap_checked)

// libxcb-randr
#define TESSORIN_XCB_RANDR_FUNCTIONS(X)       \
  X(xcb_randr_id)                             \
  X(xcb_randr_query_version)                  \
  X(xcb_randr_get_monitors)                   \
  X(xcb_randr_get_monitors_monitors_iterator) \
  X(xcb_randr_monitor_info_next)              \
  X(xcb_randr_select_input)

// libxcb-render
#define TESSORIN_XCB_RENDER_FUNCTIONS(X)            \
  X(xcb_render_id)                                  \
  X(xcb_render_query_version)                       \
  X(xcb_render_query_pict_formats)                  \
  X(xcb_render_query_pict_formats_formats_iterator) \
  X(xcb_render_pictforminfo_next)                   \
  X(xcb_render_query_pict_formats_screens_iterator) \
  X(xcb_render_pictscreen_next)                     \
  X(xcb_render_pictscreen_depths_iterator)          \
  X(xcb_render_pictdepth_next)                      \
  X(xcb_render_pictdepth_visuals_iterator)          \
  X(xcb_render_pictvisual_next)                     \
  X(xcb_render_create_picture)                      \
  X(xcb_render_free_picture)                        \
  X(xcb_render_composite_checked)

// libxcb-xfixes
#define TESSORIN_XCB_XFIXES_FUNCTIONS(X)      \
  X(xcb_xfixes_id)                            \
  X(xcb_xfixes_query_version)                 \
  X(xcb_xfixes_get_cursor_image)              \
  X(xcb_xfixes_get_cursor_image_cursor_image) \
  X(xcb_xfixes_select_cursor_input)

// libxcb-composite
#define TESSORIN_XCB_COMPOSITE_FUNCTIONS(X) \
  X(xcb_composite_id)                       \
  X(xcb_composite_query_version)            \
  X(xcb_composite_redirect_window)          \
  X(xcb_composite_unredirect_window)        \
  X(xcb_composite_name_window_pixmap)

// libxcb-damage
#define TESSORIN_XCB_DAMAGE_FUNCTIONS(X) \
  X(xcb_damage_id)                       \
  X(xcb_damage_query_version)            \
  X(xcb_damage_create)                   \
  X(xcb_damage_destroy)                  \
  X(xcb_damage_subtract)

// libxcb-xinput
#define TESSORIN_XCB_XINPUT_FUNCTIONS(X) \
  X(xcb_input_id)                        \
  X(xcb_input_xi_query_version)          \
  X(xcb_input_xi_select_events_checked)

// libxcb-xkb
#define TESSORIN_XCB_XKB_FUNCTIONS(X) X(xcb_xkb_select_events_checked)

// Each library's table: its name, its loader's, its function list, the Debian package that
// brings the library and its soname.
#define TESSORIN_XCB_TABLES(X)                                                                           \
  X(XcbApi, xcb_api, TESSORIN_XCB_FUNCTIONS, "libxcb1", "libxcb.so.1")                                   \
  X(XcbShmApi, xcb_shm_api, TESSORIN_XCB_SHM_FUNCTIONS, "libxcb-shm0", "libxcb-shm.so.0")                \
  X(XcbRandrApi, xcb_randr_api, TESSORIN_XCB_RANDR_FUNCTIONS, "libxcb-randr0", "libxcb-randr.so.0")      \
  X(XcbRenderApi, xcb_render_api, TESSORIN_XCB_RENDER_FUNCTIONS, "libxcb-render0", "libxcb-render.so.0") \
  X(XcbXfixesApi, xcb_xfixes_api, TESSORIN_XCB_XFIXES_FUNCTIONS, "libxcb-xfixes0", "libxcb-xfixes.so.0") \
  X(XcbCompositeApi, xcb_composite_api, TESSORIN_XCB_COMPOSITE_FUNCTIONS, "libxcb-composite0",           \
    "libxcb-composite.so.0")                                                                             \
  X(XcbDamageApi, xcb_damage_api, TESSORIN_XCB_DAMAGE_FUNCTIONS, "libxcb-damage0", "libxcb-damage.so.0") \
  X(XcbXinputApi, xcb_xinput_api, TESSORIN_XCB_XINPUT_FUNCTIONS, "libxcb-xinput0", "libxcb-xinput.so.0") \
  X(XcbXkbApi, xcb_xkb_api, TESSORIN_XCB_XKB_FUNCTIONS, "libxcb-xkb1", "libxcb-xkb.so.1")

namespace tessorin::linux_runtime {

// Keeps the first three of the five arguments of a TESSORIN_XCB_TABLES entry, the table and loader
// names and the list, which is all TESSORIN_RUNTIME_TABLE takes; package and soname matter only to
// the loader definitions. It is undefined right after use, so the name does not reach files that
// include this header.
#define TESSORIN_DECLARE_XCB_TABLE(Table, loader, LIST, package, soname) TESSORIN_RUNTIME_TABLE(Table, loader, LIST)
// Declares nine tables, XcbApi through XcbXkbApi, each with one member per entry of its list, and
// a loader per table such as xcb_shm_api(). A loader returns a reference to a function-local
// static Result, so its library is opened and bound on the first call only, and every later call
// from any thread gets the same table or the same cached error. A missing library fails only its
// own loader: without libxcb-damage.so.0, xcb_damage_api() is an error while xcb_api() still
// loads. The *_id entries are libxcb's extension descriptors, variables rather than functions, so
// their members are xcb_extension_t pointers, the kind XcbConnection::open and has_extension take.
TESSORIN_XCB_TABLES(TESSORIN_DECLARE_XCB_TABLE)
#undef TESSORIN_DECLARE_XCB_TABLE

}  // namespace tessorin::linux_runtime
