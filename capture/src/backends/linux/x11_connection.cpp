/*
 * Opens and wraps one XCB connection for capture. X11Connection::open reads the display from the
 * environment, loads the XCB table, connects, and walks to the screen the connection chose. It
 * refuses a screen whose pixel layout is not 32-bit BGRX and disconnects on every failure path;
 * once open, the destructor disconnects. The remaining methods query atoms and extension data on
 * the live connection.
 */
#include "x11_connection.hpp"

#include <cstdlib>

#include "linux/display_reach.hpp"

namespace tessorin::capture::x11 {
namespace {

// The grab copies the server's pixels straight into frames, so they must be 32 bits per pixel,
// least significant byte first, with blue, green and red in the low three bytes.
bool screen_is_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen, const XcbApi&) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  if (screen->root_depth != 24 && screen->root_depth != 32) return false;
  bool bits_ok = false;
  // Pixmap formats follow the fixed setup header and the vendor string padded to four bytes. For
  // example, vendor_len 5 pads to 8.
  const auto* format = reinterpret_cast<const xcb_format_t*>(reinterpret_cast<const char*>(setup) +
                                                             sizeof(xcb_setup_t) + ((setup->vendor_len + 3) & ~3));
  for (int i = 0; i < setup->pixmap_formats_len; i++) {
    // There is no break, so when several formats match the depth, the last one decides.
    if (format[i].depth == screen->root_depth) bits_ok = format[i].bits_per_pixel == 32;
  }
  if (!bits_ok) return false;
  // The root visual's masks.
  const auto* depth_data = reinterpret_cast<const char*>(screen) + sizeof(xcb_screen_t);
  // Each depth entry is followed by its visuals, so the walk steps over both to reach the next
  // depth.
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
  // A root visual that no depth lists counts as not BGRX.
  return false;
}

}  // namespace

void FreeReply::operator()(void* reply) const { std::free(reply); }

Result<std::unique_ptr<X11Connection>, CodedError> X11Connection::open() {
  const linux_runtime::DisplayEnvironment environment = linux_runtime::DisplayEnvironment::current();
  TESSORIN_TRY(display, linux_runtime::display_to_reach(environment));
  TESSORIN_TRY(api, xcb_api());
  int screen_number = 0;
  // xcb_connect writes the screen number taken from the display name into screen_number.
  xcb_connection_t* connection = api->connect(display.c_str(), &screen_number);
  // xcb_connect returns a connection object even when it fails. The error must therefore be
  // checked, and the object still disconnected.
  if (api->connection_has_error(connection) != 0) {
    api->disconnect(connection);
    return linux_runtime::display_refused(environment);
  }
  const xcb_setup_t* setup = api->get_setup(connection);
  xcb_screen_iterator_t screens = api->setup_roots_iterator(setup);
  // Advances to the chosen screen. If rem reaches 0, the number named no existing screen.
  for (int i = 0; i < screen_number && screens.rem > 0; i++) api->screen_next(&screens);
  if (screens.rem == 0) {
    api->disconnect(connection);
    return linux_runtime::display_refused(environment);
  }
  if (!screen_is_bgrx(setup, screens.data, *api)) {
    api->disconnect(connection);
    return CodedError{ErrorCode::NotAvailable,
                      "The X screen does not use 24-bit colour in 32-bit pixels, which capture needs."};
  }
  // The screen points into setup data owned by the connection, so it stays valid until the
  // destructor disconnects.
  return std::unique_ptr<X11Connection>(new X11Connection(api, connection, screens.data));
}

X11Connection::~X11Connection() { api_->disconnect(connection_); }

bool X11Connection::broken() const { return api_->connection_has_error(connection_) != 0; }

xcb_atom_t X11Connection::atom(std::string_view name) const {
  // only_if_exists is 0, so the server creates the atom if it does not exist yet. Reply frees the
  // reply on return.
  Reply<xcb_intern_atom_reply_t> reply(api_->intern_atom_reply(
      connection_, api_->intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool X11Connection::has_extension(xcb_extension_t* extension) const {
  // The returned data belongs to the connection, so it is not freed here.
  const xcb_query_extension_reply_t* data = api_->get_extension_data(connection_, extension);
  return data != nullptr && data->present;
}

std::uint8_t X11Connection::first_event(xcb_extension_t* extension) const {
  const xcb_query_extension_reply_t* data = api_->get_extension_data(connection_, extension);
  // Gives 0 when the connection has no data for the extension.
  return data != nullptr ? data->first_event : 0;
}

}  // namespace tessorin::capture::x11
