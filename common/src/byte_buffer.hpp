#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "frame_memory.hpp"

namespace tessorin {

// Whoever lends a ByteBuffer memory it keeps owning (a shared-memory segment of a pool): told
// once, on any thread, when the bytes are no longer used, after which it may write them again.
class BytesLender {
 public:
  virtual void bytes_returned() = 0;

 protected:
  ~BytesLender() = default;
};

// An owned, uninitialised block of bytes (frame pixels, audio samples), or bytes lent by a
// BytesLender. Its memory can be handed over to the host as the backing store of an external
// Buffer with release(); whoever takes it gives it back with ByteBuffer::free_released() and the
// size it had, or to the lender() it had. Frame-sized blocks come from and go back to
// frame_memory's cache of idle blocks.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Allocates size bytes; on allocation failure the buffer is empty (check size()).
  static ByteBuffer allocate(std::size_t size) {
    ByteBuffer buffer;
    buffer.data_ = frame_memory::acquire(size);
    if (buffer.data_ != nullptr) buffer.size_ = size;
    return buffer;
  }

  // `size` bytes at `data` that stay `lender`'s: lender->bytes_returned() once they are done with.
  static ByteBuffer lent(std::uint8_t* data, std::size_t size, BytesLender* lender) {
    ByteBuffer buffer;
    buffer.data_ = data;
    buffer.size_ = size;
    buffer.lender_ = lender;
    return buffer;
  }

  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        lender_(std::exchange(other.lender_, nullptr)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      give_back();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      lender_ = std::exchange(other.lender_, nullptr);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { give_back(); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Who the bytes go back to; null for memory of our own.
  BytesLender* lender() const { return lender_; }

  // Gives up ownership of the memory; pair with free_released() and the size before the call, or
  // with the lender's bytes_returned() for lent bytes.
  std::uint8_t* release() {
    size_ = 0;
    lender_ = nullptr;
    return std::exchange(data_, nullptr);
  }
  static void free_released(void* data, std::size_t size) {
    frame_memory::give_back(static_cast<std::uint8_t*>(data), size);
  }

 private:
  void give_back() {
    if (lender_ != nullptr)
      lender_->bytes_returned();
    else
      frame_memory::give_back(data_, size_);
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  BytesLender* lender_ = nullptr;
};

}  // namespace tessorin
