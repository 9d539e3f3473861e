#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "result.hpp"
#include "xcb_api.hpp"

namespace tessorin::capture::x11 {

// One connection to the X server named by DISPLAY, with the default screen. Each session thread
// and each listing opens its own, so no connection is shared between threads.
class X11Connection {
 public:
  // NOT_AVAILABLE with a sentence that says why when no display is reachable, the X libraries
  // are missing or the screen's pixels are not 32-bit BGRX.
  static Result<std::unique_ptr<X11Connection>, CodedError> open();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  const XcbApi& api() const { return *api_; }
  xcb_connection_t* get() const { return connection_; }
  xcb_window_t root() const { return screen_->root; }
  std::uint32_t screen_width() const { return screen_->width_in_pixels; }
  std::uint32_t screen_height() const { return screen_->height_in_pixels; }
  // The connection broke (the server went away).
  bool broken() const;

  // The atom of `name`; XCB_ATOM_NONE when the server does not answer.
  xcb_atom_t atom(std::string_view name) const;
  // Whether the server has the extension (and so its requests may be sent).
  bool has_extension(xcb_extension_t* extension) const;
  // The first event of the extension, for telling its events apart.
  std::uint8_t first_event(xcb_extension_t* extension) const;

 private:
  X11Connection(const XcbApi* api, xcb_connection_t* connection, xcb_screen_t* screen)
      : api_(api), connection_(connection), screen_(screen) {}
  const XcbApi* api_;
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

// Frees a reply of XCB (allocated with malloc) when it goes out of scope.
struct FreeReply {
  void operator()(void* reply) const;
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace tessorin::capture::x11
