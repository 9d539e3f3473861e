/*
 * Puts the X11 capture functions behind the CaptureBackend interface. Each call opens what it
 * needs and hands off to the listing, thumbnail and stream functions of linux_backend::x11,
 * passing excluded_ along.
 */
#include "x11_backend.hpp"

#include <cstdlib>

#include "backends/linux/linux_capture_backend.hpp"
#include "screen_stream.hpp"
#include "source_listing.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture {
namespace {

class X11Backend final : public linux_backend::LinuxCaptureBackend {
 public:
  std::string_view name() const override { return "x11"; }

  Result<std::vector<Source>, CodedError> list_sources() override {
    // Each listing opens its own connection, which closes when x goes out of scope. The listing
    // sees the excluded set as snapshot() returns it at this moment.
    TESSORIN_TRY(x, linux_backend::x11::open_x11());
    return linux_backend::x11::list_sources(*x, excluded_->snapshot());
  }

  Result<Frame, CodedError> thumbnail(const std::string& source_id, std::uint32_t max_width,
                                      std::uint32_t max_height) override {
    return linux_backend::x11::grab_thumbnail(source_id, max_width, max_height, excluded_);
  }

  Result<std::unique_ptr<CaptureSession>, CodedError> start_screen(const std::string& source_id,
                                                                   const ScreenOptions& options,
                                                                   std::shared_ptr<ScreenEventSink> sink) override {
    return linux_backend::x11::start_screen_stream(source_id, options, std::move(sink), excluded_);
  }

  // X11 asks no one's consent: whoever may connect may read the screen. Granted when a one-pixel
  // read of the root window succeeds.
  PermissionStatus permission_status() override {
    Result<std::unique_ptr<linux_backend::x11::XcbConnection>, CodedError> x = linux_backend::x11::open_x11();
    // Any failure to open gives Denied: no display, missing libraries, or a screen that is not
    // BGRX.
    if (!x) return PermissionStatus::Denied;
    const linux_backend::x11::XcbConnection& c = *x.value();
    // Asks for a 1x1 Z-pixmap of the root at (0,0) with every plane. A null reply means the read
    // was refused or failed.
    const bool readable = c.reply<xcb_get_image_reply_t>(c.api().xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP,
                                                                               c.root(), 0, 0, 1, 1, ~0u)) != nullptr;
    return readable ? PermissionStatus::Granted : PermissionStatus::Denied;
  }
  // There is no consent to ask for, so a request only checks again.
  PermissionStatus request_permission() override { return permission_status(); }
};

}  // namespace

std::unique_ptr<CaptureBackend> make_x11_backend() { return std::make_unique<X11Backend>(); }

}  // namespace tessorin::capture
