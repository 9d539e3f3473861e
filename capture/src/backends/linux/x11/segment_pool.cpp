#include "segment_pool.hpp"

#include <algorithm>

namespace tessorin::capture::linux_backend::x11 {
namespace {

// One frame's hold on a segment: keeps its memory mapped (the stream may have ended and detached
// it) and gives the loan back once.
class SegmentLoan final : public BytesLender {
 public:
  SegmentLoan(std::shared_ptr<std::atomic<std::uint32_t>> loans, std::shared_ptr<SegmentMemory> memory)
      : loans_(std::move(loans)), memory_(std::move(memory)) {}

  void bytes_returned() override {
    // Release: the frame's last reads happen before the server may write the segment again.
    loans_->fetch_sub(1, std::memory_order_release);
    delete this;
  }

 private:
  ~SegmentLoan() = default;
  const std::shared_ptr<std::atomic<std::uint32_t>> loans_;
  const std::shared_ptr<SegmentMemory> memory_;
};

}  // namespace

SegmentPool::Slot* SegmentPool::slot_of(const ShmSegment& segment) {
  for (Slot& slot : slots_) {
    if (slot.segment.get() == &segment) return &slot;
  }
  return nullptr;
}

const SegmentPool::Slot* SegmentPool::slot_of(const ShmSegment& segment) const {
  return const_cast<SegmentPool*>(this)->slot_of(segment);
}

std::size_t SegmentPool::out_count() const {
  return static_cast<std::size_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.out(); }));
}

Result<ShmSegment*, CodedError> SegmentPool::free_segment(std::size_t bytes, const ShmSegment* preferred) {
  Slot* chosen = preferred != nullptr ? slot_of(*preferred) : nullptr;
  if (chosen != nullptr && (chosen->out() || chosen->segment->size() < bytes)) chosen = nullptr;
  for (Slot& slot : slots_) {
    if (chosen != nullptr) break;
    if (!slot.out() && slot.segment->size() >= bytes) chosen = &slot;
  }
  // A free one too small is made again at the new size; only then is a new one added.
  for (Slot& slot : slots_) {
    if (chosen != nullptr) break;
    if (!slot.out()) chosen = &slot;
  }
  if (chosen == nullptr) {
    // lend() keeps one free, unless the server refused a segment (see below) while all were out.
    if (slots_.size() >= capacity_) return CodedError{ErrorCode::Failed, "every frame segment is held"};
    slots_.push_back({nullptr, std::make_shared<std::atomic<std::uint32_t>>(0)});
    chosen = &slots_.back();
  }
  if (chosen->segment == nullptr || chosen->segment->size() < bytes) {
    chosen->segment.reset();
    Result<std::unique_ptr<ShmSegment>, CodedError> made = ShmSegment::create(x_, bytes);
    if (!made) {
      slots_.erase(slots_.begin() + (chosen - slots_.data()));
      // No more segments than these from now on: one of them stays free to grab into.
      if (!slots_.empty()) capacity_ = std::min(capacity_, slots_.size());
      return made.error();
    }
    chosen->segment = std::move(made).value();
  }
  return chosen->segment.get();
}

bool SegmentPool::can_lend(const ShmSegment& segment) const {
  const Slot* slot = slot_of(segment);
  if (slot == nullptr) return false;
  return slot->out() || out_count() + 1 < capacity_;
}

bool SegmentPool::lent(const ShmSegment& segment) const {
  const Slot* slot = slot_of(segment);
  return slot != nullptr && slot->out();
}

std::optional<ByteBuffer> SegmentPool::lend(const ShmSegment& segment, std::size_t size) {
  if (!can_lend(segment) || size > segment.size()) return std::nullopt;
  Slot& slot = *slot_of(segment);
  slot.loans->fetch_add(1, std::memory_order_relaxed);
  auto* loan = new SegmentLoan(slot.loans, slot.segment->memory());
  return ByteBuffer::lent(slot.segment->memory()->data(), size, loan);
}

}  // namespace tessorin::capture::linux_backend::x11
