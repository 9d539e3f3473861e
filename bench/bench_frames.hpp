#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessorin::bench {

// Where the source pictures of a benchmark live while it runs.
enum class Residency {
  Cache,   // one picture, read again and again, so it stays in the caches
  Memory,  // a rotating set much larger than the caches, so every picture comes from memory
};

std::string residency_name(Residency residency);

// Deterministic pseudo-random BGRA pictures of one size. In Memory residency they are carved out
// of one shared block (TESSORIN_BENCH_POOL_MB megabytes, 1024 by default), filled once per process.
class SourceFrames {
 public:
  SourceFrames(std::uint32_t width, std::uint32_t height, Residency residency);

  // The next picture to read: always the same one in Cache residency.
  const std::uint8_t* next();
  std::size_t frame_bytes() const { return frame_bytes_; }
  std::size_t count() const { return count_; }

 private:
  const std::uint8_t* base_;
  std::size_t frame_bytes_;
  std::size_t stride_;
  std::size_t count_;
  std::size_t index_ = 0;
};

// A block of the given size whose pages are already touched, so writing it costs no page faults.
class WarmBlock {
 public:
  explicit WarmBlock(std::size_t size);
  ~WarmBlock();
  WarmBlock(const WarmBlock&) = delete;
  WarmBlock& operator=(const WarmBlock&) = delete;
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

struct FrameDimensions {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
};

inline constexpr FrameDimensions kFullHd = {"1080p", 1920, 1080};
inline constexpr FrameDimensions kUltraHd = {"2160p", 3840, 2160};

}  // namespace tessorin::bench
