#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace tessorin {

// An owned, uninitialised block of bytes (frame pixels, audio samples). Its memory can be handed
// over to the host as the backing store of an external Buffer with release(); whoever takes it
// frees it with ByteBuffer::free_released().
class ByteBuffer {
 public:
  ByteBuffer() = default;
  // Allocates size bytes; on allocation failure the buffer is empty (check size()).
  static ByteBuffer allocate(std::size_t size) {
    ByteBuffer buffer;
    if (size == 0) return buffer;
    buffer.data_ = static_cast<std::uint8_t*>(std::malloc(size));
    if (buffer.data_ != nullptr) buffer.size_ = size;
    return buffer;
  }

  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Gives up ownership of the memory; pair with free_released().
  std::uint8_t* release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  static void free_released(void* data) { std::free(data); }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace tessorin
