#include "frame_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>

#include "thread_annotations.hpp"

namespace tessorin::frame_memory {
namespace {

std::size_t mapped_length(std::size_t size) {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

std::uint8_t* map_block(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  const std::size_t length = mapped_length(size);
  void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
#if defined(MADV_HUGEPAGE)
  // A frame is written whole right away: 2 MiB pages fault it in with a few faults instead of one
  // per 4 KiB (a hint; where the system has none to give, small pages serve).
  madvise(block, length, MADV_HUGEPAGE);
#endif
  return static_cast<std::uint8_t*>(block);
}

void unmap_block(std::uint8_t* block, std::size_t size) { munmap(block, mapped_length(size)); }

struct IdleBlock {
  std::uint8_t* block;
  std::size_t size;
  Clock::time_point idle_since;
};

using Evicted = std::array<IdleBlock, kMaxIdleBlocks + 1>;

// The idle blocks, oldest first, and the number of running streams they serve.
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

  // Keeps the block while a stream runs, else unmaps it; the oldest blocks make room when the
  // cache would hold too much.
  void keep(std::uint8_t* block, std::size_t size, Clock::time_point now) EXCLUDES(mutex_) {
    Evicted evicted{};
    std::size_t evicted_count = 0;
    {
      MutexLock lock(mutex_);
      if (users_ == 0) {
        evicted[evicted_count++] = {block, size, now};
      } else {
        blocks_[count_++] = {block, size, now};
        bytes_ += size;
        while (count_ > kMaxIdleBlocks || bytes_ > kMaxIdleBytes) {
          evicted[evicted_count++] = blocks_[0];
          remove(0);
        }
        update_expiry();
      }
    }
    unmap(evicted, evicted_count);  // outside the lock
  }

  // Cheap when nothing is due: one atomic load.
  void release_idle(Clock::time_point now) EXCLUDES(mutex_) {
    if (now.time_since_epoch().count() < next_expiry_.load(std::memory_order_relaxed)) return;
    Evicted evicted{};
    std::size_t evicted_count = 0;
    {
      MutexLock lock(mutex_);
      while (count_ > 0 && now - blocks_[0].idle_since > kMaxIdleTime) {
        evicted[evicted_count++] = blocks_[0];
        remove(0);
      }
    }
    unmap(evicted, evicted_count);
  }

  void add_user() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    ++users_;
  }

  // The last user's going empties the cache.
  void remove_user() EXCLUDES(mutex_) {
    Evicted evicted{};
    std::size_t evicted_count = 0;
    {
      MutexLock lock(mutex_);
      if (--users_ != 0) return;
      while (count_ > 0) {
        evicted[evicted_count++] = blocks_[0];
        remove(0);
      }
    }
    unmap(evicted, evicted_count);
  }

  std::size_t bytes() EXCLUDES(mutex_) {
    MutexLock lock(mutex_);
    return bytes_;
  }

 private:
  static void unmap(const Evicted& evicted, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) unmap_block(evicted[i].block, evicted[i].size);
  }

  void remove(std::size_t index) REQUIRES(mutex_) {
    bytes_ -= blocks_[index].size;
    for (std::size_t i = index + 1; i < count_; ++i) blocks_[i - 1] = blocks_[i];
    --count_;
    update_expiry();
  }

  void update_expiry() REQUIRES(mutex_) {
    next_expiry_.store(count_ == 0 ? std::numeric_limits<Clock::rep>::max()
                                   : (blocks_[0].idle_since + kMaxIdleTime).time_since_epoch().count(),
                       std::memory_order_relaxed);
  }

  Mutex mutex_;
  std::array<IdleBlock, kMaxIdleBlocks + 1> blocks_ GUARDED_BY(mutex_){};
  std::size_t count_ GUARDED_BY(mutex_) = 0;
  std::size_t bytes_ GUARDED_BY(mutex_) = 0;
  std::size_t users_ GUARDED_BY(mutex_) = 0;
  // When the oldest idle block expires, in Clock ticks; read without the lock as a hint.
  std::atomic<Clock::rep> next_expiry_{std::numeric_limits<Clock::rep>::max()};
};

// Never destroyed: Buffers may be collected, and give their memory back, while the process exits.
IdleCache& cache() {
  static IdleCache* const instance = new IdleCache;
  return *instance;
}

}  // namespace

std::uint8_t* acquire(std::size_t size) {
  if (size == 0) return nullptr;
  const Clock::time_point now = Clock::now();
  cache().release_idle(now);
  if (size < kCachedMinimum) return static_cast<std::uint8_t*>(std::malloc(size));
  if (std::uint8_t* block = cache().take(size)) return block;
  return map_block(size);
}

void give_back(std::uint8_t* block, std::size_t size) {
  if (block == nullptr) return;
  const Clock::time_point now = Clock::now();
  if (size < kCachedMinimum) {
    std::free(block);
  } else {
    cache().keep(block, size, now);
  }
  cache().release_idle(now);
}

void release_idle(Clock::time_point now) { cache().release_idle(now); }

std::size_t idle_bytes() { return cache().bytes(); }

CacheUse::CacheUse() { cache().add_user(); }

CacheUse::~CacheUse() { cache().remove_user(); }

}  // namespace tessorin::frame_memory
