#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tessorin::frame_memory {

// Memory for ByteBuffer. A stream hands out a new frame buffer per frame and gets each back when
// the host collects its Buffer; fresh memory of that size (megabytes) costs a page fault per 4 KB
// on first touch, so every frame would fault its pages in again (thousands of faults per 4K
// frame). While streams run, frame-sized blocks therefore go back to a small process-wide cache of
// idle blocks, and a new frame of a size seen recently reuses one whose pages are already mapped.
//
// Frame-sized blocks come straight from the system's pages (mmap), never from malloc: the C
// library keeps freed blocks in its arenas (one per thread that allocated), so memory it was given
// back would stay in the process. Here a block leaves the cache by munmap and is really gone.
//
// The cache only serves running streams: a block idle for longer than kMaxIdleTime is given back
// to the system, and once the last CacheUse goes (no screen session runs) the cache empties and
// blocks coming back are unmapped at once. Smaller blocks go straight to malloc and free.

// Blocks from this size up are mapped from the system and cached when given back.
inline constexpr std::size_t kCachedMinimum = std::size_t{1} << 20;
// The host collects dead Buffers in batches (the engine starts a collection once external memory
// has grown by some tens of megabytes), so the cache takes a batch of frames at a time: up to this
// many blocks, and never more than this many bytes.
inline constexpr std::size_t kMaxIdleBlocks = 16;
inline constexpr std::size_t kMaxIdleBytes = std::size_t{160} << 20;
// A block unused for this long belongs to a stream that stopped or changed size.
inline constexpr std::chrono::milliseconds kMaxIdleTime{1000};

using Clock = std::chrono::steady_clock;

// A block of `size` bytes, uninitialised (for cached sizes, page-aligned); null when `size` is 0
// or memory ran out. Any thread.
std::uint8_t* acquire(std::size_t size);

// Gives back a block from acquire() with the size it was acquired with. Null is ignored. Any thread.
void give_back(std::uint8_t* block, std::size_t size);

// Gives the idle blocks that have been idle for more than kMaxIdleTime at `now` back to the
// system. acquire() and give_back() do this on their own; exposed for tests.
void release_idle(Clock::time_point now);

// Bytes of idle blocks now held by the cache.
std::size_t idle_bytes();

// Held by each running stream that hands out frames (a screen session's sink). While at least one
// is held, frame-sized blocks given back are cached; when the last one goes, the cache empties.
class CacheUse {
 public:
  CacheUse();
  ~CacheUse();
  CacheUse(const CacheUse&) = delete;
  CacheUse& operator=(const CacheUse&) = delete;
};

}  // namespace tessorin::frame_memory
