// The x11 backend's picture work per frame, timed alternately with its baselines: the BGRX → BGRA
// copy that forces alpha against a memcpy of the frame, and the downscale as streams run it
// (libyuv's box filter loaded at run time, then alpha forced) against libyuv's box filter alone,
// and our portable fallback against the same.
#include <cstring>
#include <vector>

#include "backends/linux/picture_ops.hpp"
#include "backends/linux/picture_scaler.hpp"
#include "backends/linux/shm_segment.hpp"
#include "backends/linux/x11_connection.hpp"
#include "bench_frames.hpp"
#include "bench_registry.hpp"

#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>
#endif

namespace tessorin::bench {
namespace {

using capture::x11::PictureView;

void copy_against_memcpy(benchmark::State& state, FrameDimensions size) {
  SourceFrames sources(size.width, size.height, Residency::Memory);
  WarmBlock out(sources.frame_bytes());
  run_paired(
      state,
      [&] {
        capture::x11::copy_opaque({sources.next(), size.width, size.height}, out.data());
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
  Result<std::unique_ptr<capture::x11::X11Connection>, CodedError> x = capture::x11::X11Connection::open();
  if (!x) {
    state.SkipWithError(x.error().message.c_str());
    return;
  }
  const std::uint32_t width = x.value()->screen_width();
  const std::uint32_t height = x.value()->screen_height();
  const std::size_t bytes = std::size_t{width} * height * 4;
  Result<std::unique_ptr<capture::x11::ShmSegment>, CodedError> segment =
      capture::x11::ShmSegment::create(*x.value(), bytes);
  if (!segment) {
    state.SkipWithError(segment.error().message.c_str());
    return;
  }
  SourceFrames sources(width, height, Residency::Memory);
  WarmBlock out(bytes);
  run_paired(
      state,
      [&] {
        capture::x11::grab_into(*x.value(), *segment.value(), x.value()->root(), 0, 0, width, height);
        benchmark::DoNotOptimize(segment.value()->data());
      },
      [&] {
        std::memcpy(out.data(), sources.next(), bytes);
        benchmark::ClobberMemory();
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
        scale({sources.next(), from.width, from.height}, out.data(), to.width, to.height);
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
  for (const FrameDimensions size : {kFullHd, kUltraHd}) {
    register_pair(std::string("x11/copy-opaque-vs-memcpy/") + size.name,
                  [=](benchmark::State& state) { copy_against_memcpy(state, size); });
  }
#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
  constexpr FrameDimensions k720 = {"720p", 1280, 720};
  register_pair("x11/scale-vs-libyuv-box/2160p-to-1080p", [](benchmark::State& state) {
    scale_against_libyuv(state, kUltraHd, kFullHd, capture::x11::scale_picture);
  });
  register_pair("x11/scale-vs-libyuv-box/1080p-to-720p", [](benchmark::State& state) {
    scale_against_libyuv(state, kFullHd, k720, capture::x11::scale_picture);
  });
  register_pair("x11/fallback-scale-vs-libyuv-box/2160p-to-1080p", [](benchmark::State& state) {
    scale_against_libyuv(state, kUltraHd, kFullHd, capture::x11::scale_down);
  });
#endif
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
