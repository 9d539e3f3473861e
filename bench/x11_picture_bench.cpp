// The x11 backend's picture work per frame, timed alternately with its baselines: the BGRX → BGRA
// copy that forces alpha against a memcpy of the frame, and the downscale as streams run it
// (libyuv's box filter loaded at run time, then alpha forced) against libyuv's box filter alone,
// and our portable fallback against the same.
#include <cstring>
#include <vector>

#include "backends/linux/picture_ops.hpp"
#include "backends/linux/picture_scaler.hpp"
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
