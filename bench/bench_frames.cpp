/*
 * Builds the source pictures the benchmarks read and the warm blocks they write into.
 * Memory-residency SourceFrames all share one pool, made and filled with xorshift bytes on first
 * use and never freed; its size comes from TESSORIN_BENCH_POOL_MB. Cache residency allocates and
 * fills a single frame on each construction and keeps it in a static vector for the rest of the
 * process. next() steps through frames at a stride rounded up to 64 bytes and wraps back to the
 * first. WarmBlock fills its memory with one byte value before any timing starts and frees it when
 * destroyed.
 */
#include "bench_frames.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace tessorin::bench {
namespace {

constexpr std::size_t kDefaultPoolMegabytes = 1024;
constexpr std::size_t kAlignment = 64;

std::size_t pool_bytes() {
  std::size_t megabytes = kDefaultPoolMegabytes;
  if (const char* text = std::getenv("TESSORIN_BENCH_POOL_MB")) {
    const long value = std::strtol(text, nullptr, 10);
    // Text that is not a positive number keeps the default, since strtol gives 0 when no digits
    // parse.
    if (value > 0) megabytes = static_cast<std::size_t>(value);
  }
  // Megabytes to bytes: the default 1024 << 20 is 1 GiB.
  return megabytes << 20;
}

std::uint8_t* allocate_aligned(std::size_t size) {
  // aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up, for
  // example from 100 to 128.
  const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  void* block = std::aligned_alloc(kAlignment, rounded);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t*>(block);
}

// Fast enough to fill a gigabyte in well under a second; the bytes only need to look random to
// the converters.
void fill_random(std::uint8_t* bytes, std::size_t size) {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes + i, &state, 8);
  }
  // Any tail shorter than one 8-byte word gets a simple index pattern.
  for (; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131);
}

// The shared block behind every Memory-residency source.
const std::uint8_t* shared_pool() {
  static const std::uint8_t* pool = [] {
    const std::size_t size = pool_bytes();
    std::uint8_t* block = allocate_aligned(size);
    fill_random(block, size);
    return block;
  }();
  return pool;
}

}  // namespace

std::string residency_name(Residency residency) { return residency == Residency::Cache ? "cache" : "memory"; }

SourceFrames::SourceFrames(std::uint32_t width, std::uint32_t height, Residency residency)
    : frame_bytes_(std::size_t{width} * height * 4),
      // Frames start on cache-line boundaries.
      stride_((frame_bytes_ + kAlignment - 1) / kAlignment * kAlignment) {
  if (residency == Residency::Cache) {
    static std::vector<std::uint8_t*> cache_frames;  // one per size, kept for the process
    std::uint8_t* frame = allocate_aligned(frame_bytes_);
    fill_random(frame, frame_bytes_);
    cache_frames.push_back(frame);
    base_ = frame;
    count_ = 1;
  } else {
    base_ = shared_pool();
    // Counts the whole strides that fit in the pool. A 1080p frame is 8,294,400 bytes, already a
    // multiple of 64, so 1 GiB holds 129 frames.
    count_ = pool_bytes() / stride_;
  }
}

const std::uint8_t* SourceFrames::next() {
  const std::uint8_t* frame = base_ + index_ * stride_;
  index_ = index_ + 1 == count_ ? 0 : index_ + 1;
  return frame;
}

WarmBlock::WarmBlock(std::size_t size) : data_(allocate_aligned(size)), size_(size) { std::memset(data_, 0x5A, size); }

WarmBlock::~WarmBlock() { std::free(data_); }

}  // namespace tessorin::bench
