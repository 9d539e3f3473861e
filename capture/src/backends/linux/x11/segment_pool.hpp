#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "byte_buffer.hpp"
#include "shm_segment.hpp"
#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// The shared-memory segments a stream grabs into, lent out as frames' own bytes: a BGRA frame of
// the grabbed size needs no copy. A lent segment goes back to the pool when every frame lent from
// it is given back (the host collected their Buffers) and is never grabbed into before. At most
// `max_lent` segments are out at a time and one more is always free to grab into, so the pool is
// bounded; while it is dry, frames are copied out of the free one instead.
class SegmentPool {
 public:
  SegmentPool(const XcbConnection& x, std::size_t max_lent) : x_(x), capacity_(max_lent + 1) {}
  // Detaches every segment from the server; the memory of lent ones stays mapped until given back.
  ~SegmentPool() = default;
  SegmentPool(const SegmentPool&) = delete;
  SegmentPool& operator=(const SegmentPool&) = delete;

  // A segment of at least `bytes` that no frame holds, for the server to write into: `preferred`
  // when it is free and big enough, else another, made or made bigger as needed.
  Result<ShmSegment*, CodedError> free_segment(std::size_t bytes, const ShmSegment* preferred);
  // Whether a frame could be lent from `segment` now: it is out already, or lending it leaves a
  // segment free.
  bool can_lend(const ShmSegment& segment) const;
  // Whether every segment the pool may have is out, so none is free to grab into until frames
  // are given back (possible only after the server refused a segment).
  bool all_held() const { return !slots_.empty() && slots_.size() >= capacity_ && out_count() == slots_.size(); }
  // Whether `segment` is one of the pool's (free_segment() may have made it again bigger).
  bool holds(const ShmSegment* segment) const { return segment != nullptr && slot_of(*segment) != nullptr; }
  // Whether frames lent from `segment` are still held.
  bool lent(const ShmSegment& segment) const;
  // The first `size` bytes of `segment` as a frame's, theirs until given back; nothing when
  // can_lend() says no.
  std::optional<ByteBuffer> lend(const ShmSegment& segment, std::size_t size);

 private:
  struct Slot {
    std::unique_ptr<ShmSegment> segment;
    // Frames lent from the segment and not given back; decremented from any thread.
    std::shared_ptr<std::atomic<std::uint32_t>> loans;
    bool out() const { return loans->load(std::memory_order_acquire) != 0; }
  };
  Slot* slot_of(const ShmSegment& segment);
  const Slot* slot_of(const ShmSegment& segment) const;
  std::size_t out_count() const;

  const XcbConnection& x_;
  // Segments at most: max_lent + 1, fewer once the server refused one more.
  std::size_t capacity_;
  std::vector<Slot> slots_;
};

}  // namespace tessorin::capture::linux_backend::x11
