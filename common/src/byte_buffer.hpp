#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "frame_memory.hpp"

namespace tessorin {

// An owned, uninitialised block of bytes (frame pixels, audio samples). Its memory can be handed
// over to the host as the backing store of an external Buffer with release(); whoever takes it
// gives it back with ByteBuffer::free_released() and the size it had. Frame-sized blocks come from
// and go back to frame_memory's cache of idle blocks.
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

  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      frame_memory::give_back(data_, size_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { frame_memory::give_back(data_, size_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Gives up ownership of the memory; pair with free_released() and the size before the call.
  std::uint8_t* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  static void free_released(void* data, std::size_t size) {
    frame_memory::give_back(static_cast<std::uint8_t*>(data), size);
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tessorin
