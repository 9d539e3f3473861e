#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// Memory the X server writes grabbed pixels into. A memfd passed over the connection
// (xcb_shm_attach_fd) where the server takes one, else System V shared memory. The attach is
// checked with a round trip: a server in another IPC namespace accepts the request, fails it,
// and would otherwise leave every grab black.
class ShmSegment {
 public:
  static Result<std::unique_ptr<ShmSegment>, CodedError> create(const XcbConnection& x, std::size_t bytes);
  ~ShmSegment();
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;

  xcb_shm_seg_t id() const { return id_; }
  const std::uint8_t* data() const { return data_; }
  std::uint8_t* data() { return data_; }
  std::size_t size() const { return size_; }
  bool passed_as_fd() const { return passed_as_fd_; }

 private:
  ShmSegment(const XcbConnection& x) : x_(x) {}
  const XcbConnection& x_;
  xcb_shm_seg_t id_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool attached_ = false;
  bool passed_as_fd_ = false;
  bool system_v_ = false;
};

// Reads `rect` of `drawable` into the segment as packed 32-bit pixels (rows of rect.width × 4
// bytes). False when the server refused (the drawable is gone or the rectangle leaves it).
bool grab_into(const XcbConnection& x, ShmSegment& segment, xcb_drawable_t drawable, std::int32_t left,
               std::int32_t top, std::uint32_t width, std::uint32_t height);

}  // namespace tessorin::capture::linux_backend::x11
