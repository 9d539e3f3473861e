#pragma once

#include <cstddef>
#include <cstdint>

namespace tessorin::frame_memory {

// Memory for ByteBuffer. A stream hands out a new frame buffer per frame and gets each back when
// the host collects its Buffer; fresh memory of that size (megabytes) costs a page fault per 4 KB
// on first touch, and the C library gives freed blocks that large back to the system, so every
// frame faulted its pages in again (thousands of faults per 4K frame). Frame-sized blocks therefore
// go back to a small process-wide cache of idle blocks, and a new frame of a size seen recently
// reuses one whose pages are already mapped. The cache holds only blocks that nobody owns, so a
// block in use still has exactly one owner, and it is bounded, so memory that was only needed at a
// peak goes back to the system. Tuning the C library instead (mallopt) would change allocation for
// the whole host process; this touches frames only. Smaller blocks go straight to malloc and free.

// Blocks from this size up are cached when given back.
inline constexpr std::size_t kCachedMinimum = std::size_t{1} << 20;
// The host collects dead Buffers in batches (the engine starts a collection once external memory
// has grown by some tens of megabytes), so the cache takes a batch of frames at a time: up to this
// many blocks, and never more than this many bytes.
inline constexpr std::size_t kMaxIdleBlocks = 16;
inline constexpr std::size_t kMaxIdleBytes = std::size_t{160} << 20;

// A block of `size` bytes, uninitialised (for cached sizes, aligned to 64 bytes); null when
// `size` is 0 or memory ran out. Any thread.
std::uint8_t* acquire(std::size_t size);

// Gives back a block from acquire() with the size it was acquired with. Null is ignored. Any thread.
void give_back(std::uint8_t* block, std::size_t size);

// Bytes of idle blocks now held by the cache.
std::size_t idle_bytes();

}  // namespace tessorin::frame_memory
