// The x11 backend's picture work per frame, timed alternately with its baselines: the BGRX → BGRA
// copy that forces alpha against a memcpy of the frame, and the downscale as streams run it
// (libyuv's box filter loaded at run time, then alpha forced) against libyuv's box filter alone,
// and our portable fallback against the same. And the listing of 200 client windows against 200
// round trips to the same server: the ratio is the listing's cost in round trips per window.
#include <cstring>
#include <vector>

#include "backends/linux/picture_ops.hpp"
#include "backends/linux/picture_scaler.hpp"
#include "backends/linux/x11/shm_segment.hpp"
#include "backends/linux/x11/source_listing.hpp"
#include "backends/linux/x11/x11_connection.hpp"
#include "bench_frames.hpp"
#include "bench_registry.hpp"

#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#endif

namespace tessorin::bench {
namespace {

void copy_against_memcpy(benchmark::State& state, FrameDimensions size) {
  SourceFrames sources(size.width, size.height, Residency::Memory);
  WarmBlock out(sources.frame_bytes());
  run_paired(
      state,
      [&] {
        capture::linux_backend::copy_opaque(PictureView::packed(sources.next(), size.width, size.height), out.data());
        benchmark::ClobberMemory();
      },
      [&] {
        std::memcpy(out.data(), sources.next(), sources.frame_bytes());
        benchmark::ClobberMemory();
      });
}

// One MIT-SHM grab of the whole screen of the X server in DISPLAY (bench/x11.js starts a private
// one of the right size), against a memcpy of as many bytes.
void grab_against_memcpy(benchmark::State& state) {
  Result<std::unique_ptr<capture::linux_backend::x11::XcbConnection>, CodedError> x =
      capture::linux_backend::x11::open_x11();
  if (!x) {
    state.SkipWithError(x.error().message.c_str());
    return;
  }
  const std::uint32_t width = x.value()->screen().width_in_pixels;
  const std::uint32_t height = x.value()->screen().height_in_pixels;
  const std::size_t bytes = std::size_t{width} * height * 4;
  Result<std::unique_ptr<capture::linux_backend::x11::ShmSegment>, CodedError> segment =
      capture::linux_backend::x11::ShmSegment::create(*x.value(), bytes);
  if (!segment) {
    state.SkipWithError(segment.error().message.c_str());
    return;
  }
  SourceFrames sources(width, height, Residency::Memory);
  WarmBlock out(bytes);
  run_paired(
      state,
      [&] {
        capture::linux_backend::x11::grab_into(*x.value(), *segment.value(), x.value()->root(), 0, 0, width, height);
        benchmark::DoNotOptimize(segment.value()->data());
      },
      [&] {
        std::memcpy(out.data(), sources.next(), bytes);
        benchmark::ClobberMemory();
      });
}

constexpr int kListedWindows = 200;

// Listing kListedWindows client windows of the X server in DISPLAY, against kListedWindows round
// trips, so that the ratio counts round trips per window. The windows are made here and named in
// _NET_CLIENT_LIST as a window manager would, so no window manager is needed.
void listing_against_round_trips(benchmark::State& state) {
  using capture::linux_backend::x11::x11;
  Result<std::unique_ptr<capture::linux_backend::x11::XcbConnection>, CodedError> opened =
      capture::linux_backend::x11::open_x11();
  Result<std::unique_ptr<capture::linux_backend::x11::XcbConnection>, CodedError> owner =
      capture::linux_backend::x11::open_x11();
  if (!opened || !owner) {
    state.SkipWithError((opened ? owner : opened).error().message.c_str());
    return;
  }
  const capture::linux_backend::x11::XcbConnection& x = *opened.value();
  const capture::linux_backend::x11::XcbConnection& windows = *owner.value();
  xcb_connection_t* c = windows.get();
  const auto set_text = [&](xcb_window_t window, xcb_atom_t name, xcb_atom_t type, std::string_view text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, name, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
  };
  std::vector<xcb_window_t> ids;
  for (int i = 0; i < kListedWindows; i++) {
    const xcb_window_t window = x11().xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, windows.root(), static_cast<std::int16_t>(i), 10, 100, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, windows.screen().root_visual, 0, nullptr);
    set_text(window, windows.atom("_NET_WM_NAME"), windows.atom("UTF8_STRING"), "window " + std::to_string(i));
    set_text(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, std::string("bench\0Bench\0", 12));
    xcb_map_window(c, window);
    ids.push_back(window);
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, windows.root(), windows.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 32,
                      static_cast<std::uint32_t>(ids.size()), ids.data());
  windows.reply<xcb_get_input_focus_reply_t>(x11().xcb_get_input_focus(c));
  if (capture::linux_backend::x11::list_client_windows(x, {}).size() != ids.size()) {
    state.SkipWithError("the windows made for the listing are not listed");
    return;
  }
  run_paired(
      state, [&] { benchmark::DoNotOptimize(capture::linux_backend::x11::list_sources(x, {})); },
      [&] {
        for (int i = 0; i < kListedWindows; i++) {
          benchmark::DoNotOptimize(x.reply<xcb_get_input_focus_reply_t>(x11().xcb_get_input_focus(x.get())));
        }
      });
}

#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
template <typename Scale>
void scale_against_libyuv(benchmark::State& state, FrameDimensions from, FrameDimensions to, Scale scale) {
  SourceFrames sources(from.width, from.height, Residency::Memory);
  WarmBlock out(std::size_t{to.width} * to.height * 4);
  run_paired(
      state,
      [&] {
        scale(PictureView::packed(sources.next(), from.width, from.height), out.data(), to.width, to.height);
        benchmark::ClobberMemory();
      },
      [&] {
        libyuv::ARGBScale(sources.next(), static_cast<int>(from.width * 4), static_cast<int>(from.width),
                          static_cast<int>(from.height), out.data(), static_cast<int>(to.width * 4),
                          static_cast<int>(to.width), static_cast<int>(to.height), libyuv::kFilterBox);
        benchmark::ClobberMemory();
      });
}
#endif

const bool registered = [] {
  register_pair("x11/grab-vs-memcpy/screen", grab_against_memcpy);
  register_pair("x11/listing-vs-round-trips/200-windows", listing_against_round_trips);
  for (const FrameDimensions size : {kFullHd, kUltraHd}) {
    register_pair(std::string("x11/copy-opaque-vs-memcpy/") + size.name,
                  [=](benchmark::State& state) { copy_against_memcpy(state, size); });
  }
#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
  constexpr FrameDimensions k720 = {"720p", 1280, 720};
  register_pair("x11/scale-vs-libyuv-box/2160p-to-1080p", [](benchmark::State& state) {
    scale_against_libyuv(state, kUltraHd, kFullHd, capture::linux_backend::scale_picture);
  });
  register_pair("x11/scale-vs-libyuv-box/1080p-to-720p", [](benchmark::State& state) {
    scale_against_libyuv(state, kFullHd, k720, capture::linux_backend::scale_picture);
  });
  register_pair("x11/fallback-scale-vs-libyuv-box/2160p-to-1080p", [](benchmark::State& state) {
    scale_against_libyuv(state, kUltraHd, kFullHd, capture::linux_backend::scale_down);
  });
#endif
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
