#include "frame_memory.hpp"

#include <array>
#include <cstdlib>
#include "thread_annotations.hpp"

namespace tessorin::frame_memory {
namespace {

constexpr std::size_t kAlignment = 64;

struct IdleBlock {
  std::uint8_t* block;
  std::size_t size;
};

// The idle blocks, oldest first.
class IdleCache {
 public:
  // An idle block of exactly `size` bytes (the most recent one), or null.
  std::uint8_t* take(std::size_t size) EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    for (std::size_t i = count_; i-- > 0;) {
      if (blocks_[i].size != size) continue;
      std::uint8_t* block = blocks_[i].block;
      remove(i);
      return block;
    }
    return nullptr;
  }

  // Keeps the block; the oldest blocks make room when the cache would hold too much.
  void keep(std::uint8_t* block, std::size_t size) EXCLUDES(mutex_) {
    std::array<std::uint8_t*, kMaxIdleBlocks + 1> evicted{};
    std::size_t evicted_count = 0;
    {
      MutexLock lock(mutex_);
      blocks_[count_++] = {block, size};
      bytes_ += size;
      while (count_ > kMaxIdleBlocks || bytes_ > kMaxIdleBytes) {
        evicted[evicted_count++] = blocks_[0].block;
        remove(0);
      }
    }
    for (std::size_t i = 0; i < evicted_count; ++i) std::free(evicted[i]);  // outside the lock
  }

  std::size_t bytes() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return bytes_;
  }

 private:
  void remove(std::size_t index) REQUIRES(mutex_) {
    bytes_ -= blocks_[index].size;
    for (std::size_t i = index + 1; i < count_; ++i) blocks_[i - 1] = blocks_[i];
    --count_;
  }

  Mutex mutex_;
  std::array<IdleBlock, kMaxIdleBlocks + 1> blocks_ GUARDED_BY(mutex_){};
  std::size_t count_ GUARDED_BY(mutex_) = 0;
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
};

// Never destroyed: Buffers may be collected, and give their memory back, while the process exits.
IdleCache& cache() {
  static IdleCache* const instance = new IdleCache;
  return *instance;
}

}  // namespace

std::uint8_t* acquire(std::size_t size) {
  if (size == 0) return nullptr;
  if (size < kCachedMinimum) return static_cast<std::uint8_t*>(std::malloc(size));
  if (std::uint8_t* block = cache().take(size)) return block;
  if (size > SIZE_MAX - kAlignment) return nullptr;
  const std::size_t rounded = (size + kAlignment - 1) / kAlignment * kAlignment;
  return static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, rounded));
}

void give_back(std::uint8_t* block, std::size_t size) {
  if (block == nullptr) return;
  if (size < kCachedMinimum) {
    std::free(block);
    return;
  }
  cache().keep(block, size);
}

std::size_t idle_bytes() { return cache().bytes(); }

}  // namespace tessorin::frame_memory
