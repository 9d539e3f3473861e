#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

// The grab copies the server's pixels straight into frames, so they must be 32 bits per pixel,
// least significant byte first, with blue, green and red in the low three bytes.
bool screen_is_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  if (screen->root_depth != 24 && screen->root_depth != 32) return false;
  bool bits_ok = false;
  const auto* format = reinterpret_cast<const xcb_format_t*>(reinterpret_cast<const char*>(setup) +
                                                             sizeof(xcb_setup_t) + ((setup->vendor_len + 3) & ~3));
  for (int i = 0; i < setup->pixmap_formats_len; i++) {
    if (format[i].depth == screen->root_depth) bits_ok = format[i].bits_per_pixel == 32;
  }
  if (!bits_ok) return false;
  // The root visual's masks.
  const auto* depth_data = reinterpret_cast<const char*>(screen) + sizeof(xcb_screen_t);
  for (int d = 0; d < screen->allowed_depths_len; d++) {
    const auto* depth = reinterpret_cast<const xcb_depth_t*>(depth_data);
    const auto* visual = reinterpret_cast<const xcb_visualtype_t*>(depth_data + sizeof(xcb_depth_t));
    for (int v = 0; v < depth->visuals_len; v++) {
      if (visual[v].visual_id == screen->root_visual) {
        return visual[v].red_mask == 0xff0000 && visual[v].green_mask == 0xff00 && visual[v].blue_mask == 0xff;
      }
    }
    depth_data += sizeof(xcb_depth_t) + depth->visuals_len * sizeof(xcb_visualtype_t);
  }
  return false;
}

}  // namespace

const Result<X11Api, CodedError>& x11_api() {
  // In order of need: a machine without libxcb at all hears about that first.
  static const Result<X11Api, CodedError> loaded = linux_runtime::join_tables<X11Api>(
      linux_runtime::xcb_api(), linux_runtime::xcb_shm_api(), linux_runtime::xcb_randr_api(),
      linux_runtime::xcb_xfixes_api(), linux_runtime::xcb_composite_api(), linux_runtime::xcb_damage_api());
  return loaded;
}

Result<std::unique_ptr<XcbConnection>, CodedError> open_x11() {
  const Result<X11Api, CodedError>& loaded = x11_api();
  if (!loaded) return loaded.error();
  const X11Api& api = loaded.value();
  // Render, when its library is there, is asked about with the others: the first grab of the root
  // asks whether the server has it, and must not wait on a server that stopped answering.
  const auto& render = linux_runtime::xcb_render_api();
  TESSORIN_TRY(x, XcbConnection::open({api.xcb_shm_id, api.xcb_randr_id, api.xcb_xfixes_id, api.xcb_composite_id,
                                       api.xcb_damage_id, render ? render.value().xcb_render_id : nullptr}));
  if (!screen_is_bgrx(x->setup(), &x->screen())) {
    return CodedError{ErrorCode::NotAvailable,
                      "The X screen does not use 24-bit colour in 32-bit pixels, which capture needs."};
  }
  return x;
}

}  // namespace tessorin::capture::linux_backend::x11
