// A fresh frame buffer per frame (allocate, write every byte, free) timed alternately with writing
// the same bytes into memory that is already mapped: the difference is what page faults cost.
#include <cstring>

#include "bench_frames.hpp"
#include "bench_registry.hpp"
#include "byte_buffer.hpp"
#include "pixels.hpp"

namespace tessorin::bench {
namespace {

void fresh_against_warm(benchmark::State& state, std::size_t bytes) {
  WarmBlock block(bytes);
  run_paired(
      state,
      [bytes] {
        ByteBuffer frame = ByteBuffer::allocate(bytes);
        std::memset(frame.data(), 0x2A, frame.size());
        benchmark::ClobberMemory();
      },
      [&block] {
        std::memset(block.data(), 0x2A, block.size());
        benchmark::ClobberMemory();
      });
}

const bool registered = [] {
  const struct {
    const char* name;
    PixelFormat format;
  } formats[] = {{"bgra", PixelFormat::Bgra}, {"nv12", PixelFormat::Nv12}};
  for (const auto& format : formats) {
    const std::size_t bytes = frame_byte_size(kUltraHd.width, kUltraHd.height, format.format);
    register_pair(std::string("frame-memory/fresh-vs-warm/2160p-") + format.name,
                  [=](benchmark::State& state) { fresh_against_warm(state, bytes); });
  }
  return true;
}();

}  // namespace
}  // namespace tessorin::bench
