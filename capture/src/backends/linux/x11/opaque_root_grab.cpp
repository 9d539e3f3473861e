#include "opaque_root_grab.hpp"

#include <cstdlib>

namespace tessorin::capture::linux_backend::x11 {

std::unique_ptr<OpaqueRootGrab> OpaqueRootGrab::create(const XcbConnection& x) {
  const auto& loaded = linux_runtime::xcb_render_api();
  if (!loaded || !x.has_extension(loaded.value().xcb_render_id)) return nullptr;
  const linux_runtime::XcbRenderApi& render = loaded.value();
  xcb_connection_t* c = x.get();
  const auto version = render.xcb_render_query_version(c, 0, 11);
  const auto formats = x.reply<xcb_render_query_pict_formats_reply_t>(render.xcb_render_query_pict_formats(c));
  if (!x.reply<xcb_render_query_version_reply_t>(version) || !formats) return nullptr;
  // 32-bit ARGB with the bytes of BGRA in memory, and the format of the root's visual.
  xcb_render_pictformat_t argb = 0;
  for (auto it = render.xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem > 0;
       render.xcb_render_pictforminfo_next(&it)) {
    const xcb_render_pictforminfo_t& f = *it.data;
    if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && f.direct.alpha_shift == 24 &&
        f.direct.alpha_mask == 0xff && f.direct.red_shift == 16 && f.direct.green_shift == 8 &&
        f.direct.blue_shift == 0) {
      argb = f.id;
    }
  }
  xcb_render_pictformat_t root_format = 0;
  for (auto screen = render.xcb_render_query_pict_formats_screens_iterator(formats.get()); screen.rem > 0;
       render.xcb_render_pictscreen_next(&screen)) {
    for (auto depth = render.xcb_render_pictscreen_depths_iterator(screen.data); depth.rem > 0;
         render.xcb_render_pictdepth_next(&depth)) {
      for (auto visual = render.xcb_render_pictdepth_visuals_iterator(depth.data); visual.rem > 0;
           render.xcb_render_pictvisual_next(&visual)) {
        if (visual.data->visual == x.screen().root_visual) root_format = visual.data->format;
      }
    }
  }
  if (argb == 0 || root_format == 0) return nullptr;
  // The root with the windows on it, as a ShmGetImage of the root reads it.
  const xcb_render_picture_t root = x11().xcb_generate_id(c);
  const std::uint32_t include_inferiors = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
  render.xcb_render_create_picture(c, root, x.root(), root_format, XCB_RENDER_CP_SUBWINDOW_MODE, &include_inferiors);
  return std::unique_ptr<OpaqueRootGrab>(new OpaqueRootGrab(x, root, argb));
}

OpaqueRootGrab::~OpaqueRootGrab() { linux_runtime::xcb_render_api().value().xcb_render_free_picture(x_.get(), root_); }

bool OpaqueRootGrab::grab(ShmSegment& segment, const Rect& rect) {
  const xcb_render_picture_t target = segment.picture(rect.width, rect.height, argb_);
  if (target == 0) return false;
  const X11Api& api = x11();
  xcb_connection_t* c = x_.get();
  const xcb_void_cookie_t drawn = linux_runtime::xcb_render_api().value().xcb_render_composite_checked(
      c, XCB_RENDER_PICT_OP_SRC, root_, XCB_NONE, target, static_cast<std::int16_t>(rect.x),
      static_cast<std::int16_t>(rect.y), 0, 0, 0, 0, static_cast<std::uint16_t>(rect.width),
      static_cast<std::uint16_t>(rect.height));
  // Render draws what of the rectangle is off the screen as nothing at all; a one-pixel read of its
  // far corner fails there, as a ShmGetImage of it would. Its reply also says the drawing is done.
  const bool on_screen =
      x_.reply<xcb_get_image_reply_t>(
          api.xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, x_.root(), static_cast<std::int16_t>(rect.x + rect.width - 1),
                            static_cast<std::int16_t>(rect.y + rect.height - 1), 1, 1, ~0u)) != nullptr;
  xcb_generic_error_t* error = api.xcb_request_check(c, drawn);
  const bool accepted = error == nullptr;
  std::free(error);
  return on_screen && accepted;
}

}  // namespace tessorin::capture::linux_backend::x11
