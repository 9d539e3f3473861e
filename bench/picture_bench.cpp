// The mock display picture at 3840 × 2160 timed alternately with a memset of the same bytes into
// the same warm memory: drawing should cost about one write of every byte.
#include <cstring>
#include <optional>

#include "backends/mock/mock_picture.hpp"
#include "bench_frames.hpp"
#include "bench_registry.hpp"
#include "pixels.hpp"

namespace tessorin::bench {
namespace {

using capture::SourceKind;

constexpr std::uint32_t kFps = 60;

std::size_t picture_bytes() { return std::size_t{kUltraHd.width} * kUltraHd.height * 4; }

void paint_against_memset(benchmark::State& state) {
  WarmBlock picture(picture_bytes());
  std::uint32_t frame = 0;
  run_paired(
      state,
      [&] {
        capture::mock::paint_mock_picture(picture.data(), kUltraHd.width, kUltraHd.height, SourceKind::Display, frame++,
                                          kFps);
        benchmark::ClobberMemory();
      },
      [&] {
        std::memset(picture.data(), 0x2A, picture.size());
        benchmark::ClobberMemory();
      });
}

// A new buffer per frame, as the capture thread asks for it.
void draw_against_memset(benchmark::State& state) {
  WarmBlock picture(picture_bytes());
  std::uint32_t frame = 0;
  run_paired(
      state,
      [&] {
        std::optional<ByteBuffer> drawn =
            capture::mock::draw_mock_picture(kUltraHd.width, kUltraHd.height, SourceKind::Display, frame++, kFps);
        benchmark::DoNotOptimize(drawn->data());
      },
      [&] {
        std::memset(picture.data(), 0x2A, picture.size());
        benchmark::ClobberMemory();
      });
}

// The NV12 picture composed and converted a pair of rows at a time, against drawing the whole
// BGRA picture and converting it, as the capture thread does for an NV12 stream.
void nv12_one_pass_against_two_pass(benchmark::State& state) {
  std::uint32_t frame = 0;
  run_paired(
      state,
      [&] {
        std::optional<ByteBuffer> nv12 =
            capture::mock::draw_mock_picture_nv12(kUltraHd.width, kUltraHd.height, SourceKind::Display, frame++, kFps);
        benchmark::DoNotOptimize(nv12->data());
      },
      [&] {
        std::optional<ByteBuffer> bgra =
            capture::mock::draw_mock_picture(kUltraHd.width, kUltraHd.height, SourceKind::Display, frame++, kFps);
        std::optional<ByteBuffer> nv12 = bgra_to_nv12(bgra->data(), bgra->size(), kUltraHd.width, kUltraHd.height);
        benchmark::DoNotOptimize(nv12->data());
      });
}

const bool registered = [] {
  register_pair("picture/paint-vs-memset/2160p", paint_against_memset);
  register_pair("picture/draw-new-buffer-vs-memset/2160p", draw_against_memset);
  register_pair("picture/nv12-one-pass-vs-two-pass/2160p", nv12_one_pass_against_two_pass);
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
