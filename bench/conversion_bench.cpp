// BGRA → NV12 at 1080p and 2160p with the source in cache and from memory, timed alternately with
// libyuv's ARGBToNV12 (BT.601, the same shape of work) and with a memcpy of the BGRA frame.
#include <cstring>
#include <optional>

#include "bench_frames.hpp"
#include "bench_registry.hpp"
#include "pixels.hpp"

#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
#include <libyuv/convert_from_argb.h>
#endif

namespace tessorin::bench {
namespace {

// Pairs a row label with the conversion path it measures.
struct NamedPath {
  const char* name;
  ConversionPath path;
};

// The public call, allocation included, exactly as a capture thread makes it.
auto tessorin_body(SourceFrames& sources, FrameDimensions size, ConversionPath path) {
  // sources is captured by reference, so every call moves the shared rotation forward; size and
  // path are copied. The returned buffer is freed when the lambda returns, so allocating and
  // freeing it are both timed.
  return [&sources, size, path] {
    std::optional<ByteBuffer> nv12 = bgra_to_nv12(sources.next(), sources.frame_bytes(), size.width, size.height, path);
    benchmark::DoNotOptimize(nv12->data());
  };
}

auto memcpy_body(SourceFrames& sources, WarmBlock& destination) {
  return [&sources, &destination] {
    // The destination is a warm block, so this copy causes no page faults; ClobberMemory keeps the
    // compiler from dropping the writes.
    std::memcpy(destination.data(), sources.next(), sources.frame_bytes());
    benchmark::ClobberMemory();
  };
}

#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
auto libyuv_body(SourceFrames& sources, FrameDimensions size, WarmBlock& nv12) {
  return [&sources, size, &nv12] {
    const auto w = static_cast<int>(size.width);
    std::uint8_t* luma = nv12.data();
    // The interleaved UV plane starts right after the luma plane of width × height bytes, which is
    // 2,073,600 at 1080p.
    std::uint8_t* chroma = luma + std::size_t{size.width} * size.height;
    // The source stride is four bytes per pixel; the luma stride and the interleaved UV stride are
    // both one width.
    libyuv::ARGBToNV12(sources.next(), w * 4, luma, w, chroma, w, w, static_cast<int>(size.height));
    benchmark::ClobberMemory();
  };
}

void path_against_libyuv(benchmark::State& state, FrameDimensions size, Residency residency, ConversionPath path) {
  // Both bodies draw from this one SourceFrames, so in Memory residency each turn reads a
  // different frame from the other.
  SourceFrames sources(size.width, size.height, residency);
  WarmBlock nv12(frame_byte_size(size.width, size.height, PixelFormat::Nv12));
  run_paired(state, tessorin_body(sources, size, path), libyuv_body(sources, size, nv12));
}

void libyuv_against_memcpy(benchmark::State& state, FrameDimensions size, Residency residency) {
  SourceFrames sources(size.width, size.height, residency);
  WarmBlock nv12(frame_byte_size(size.width, size.height, PixelFormat::Nv12));
  WarmBlock copy(sources.frame_bytes());
  run_paired(state, libyuv_body(sources, size, nv12), memcpy_body(sources, copy));
}
#endif

void fastest_against_memcpy(benchmark::State& state, FrameDimensions size, Residency residency) {
  SourceFrames sources(size.width, size.height, residency);
  WarmBlock copy(sources.frame_bytes());
  run_paired(state, tessorin_body(sources, size, ConversionPath::Fastest), memcpy_body(sources, copy));
}

std::string row_name(const std::string& what, const FrameDimensions& size, Residency residency) {
  return "convert/" + what + "/" + size.name + "/" + residency_name(residency);
}

// Runs during static initialization, so every row is registered before the benchmark runner
// starts.
const bool registered = [] {
  // Each CPU's main path at every size and residency: AVX2 on x86, NEON on ARM (where libyuv's rows
  // are NEON too).
  const NamedPath wide_paths[] = {
      {"fastest", ConversionPath::Fastest}, {"avx2", ConversionPath::Avx2}, {"neon", ConversionPath::Neon}};
  // These paths get one row each, at 1080p in cache only.
  const NamedPath narrow_paths[] = {
      {"avx512bw", ConversionPath::Avx512Bw}, {"sse2", ConversionPath::Sse2}, {"scalar", ConversionPath::Scalar}};
  for (const FrameDimensions& size : {kFullHd, kUltraHd}) {
    for (Residency residency : {Residency::Cache, Residency::Memory}) {
#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
      for (const NamedPath& named : wide_paths) {
        const ConversionPath path = named.path;
        // Paths this CPU or build cannot run are skipped, so the set of rows differs from one
        // machine to another.
        if (!conversion_path_available(path)) continue;
        register_pair(row_name(std::string(named.name) + "-vs-libyuv", size, residency),
                      [=](benchmark::State& state) { path_against_libyuv(state, size, residency, path); });
      }
#endif
      // Registered whether or not libyuv is built in, so each size and residency has at least this
      // row.
      register_pair(row_name("fastest-vs-memcpy", size, residency),
                    [=](benchmark::State& state) { fastest_against_memcpy(state, size, residency); });
    }
  }
#if defined(TESSORIN_BENCH_HAVE_LIBYUV)
  for (const NamedPath& named : narrow_paths) {
    const ConversionPath path = named.path;
    if (!conversion_path_available(path)) continue;
    register_pair(row_name(std::string(named.name) + "-vs-libyuv", kFullHd, Residency::Cache),
                  [=](benchmark::State& state) { path_against_libyuv(state, kFullHd, Residency::Cache, path); });
  }
  // The libyuv baseline is checked against memcpy only once, at 1080p in cache.
  register_pair(row_name("libyuv-vs-memcpy", kFullHd, Residency::Cache),
                [](benchmark::State& state) { libyuv_against_memcpy(state, kFullHd, Residency::Cache); });
#endif
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
