#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "x11_connection.hpp"

namespace tessorin::capture::linux_backend::x11 {

// A segment's memory as mapped in this process. Shared with frames lent from it, so it outlives
// the segment's attachment to the server (and the connection) while they are held.
class SegmentMemory {
 public:
  ~SegmentMemory();
  SegmentMemory(const SegmentMemory&) = delete;
  SegmentMemory& operator=(const SegmentMemory&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  friend class ShmSegment;
  SegmentMemory(std::uint8_t* data, std::size_t size, bool system_v) : data_(data), size_(size), system_v_(system_v) {}
  std::uint8_t* const data_;
  const std::size_t size_;
  const bool system_v_;
};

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
  const std::uint8_t* data() const { return memory_->data(); }
  std::uint8_t* data() { return memory_->data(); }
  std::size_t size() const { return memory_->size(); }
  bool passed_as_fd() const { return passed_as_fd_; }
  // The memory, to keep mapped past the segment's detach.
  const std::shared_ptr<SegmentMemory>& memory() const { return memory_; }
  // A Render picture of `format` (depth 32) over the segment's first width × height pixels, a
  // shared pixmap made on first use and again for another size; 0 when the server refuses one.
  xcb_render_picture_t picture(std::uint32_t width, std::uint32_t height, xcb_render_pictformat_t format);

 private:
  ShmSegment(const XcbConnection& x) : x_(x) {}
  void free_picture();

  const XcbConnection& x_;
  xcb_shm_seg_t id_ = 0;
  xcb_pixmap_t pixmap_ = 0;
  xcb_render_picture_t picture_ = 0;
  std::uint32_t picture_width_ = 0;
  std::uint32_t picture_height_ = 0;
  bool picture_refused_ = false;
  std::shared_ptr<SegmentMemory> memory_;
  bool passed_as_fd_ = false;
};

// Reads `rect` of `drawable` into the segment as packed 32-bit pixels (rows of rect.width × 4
// bytes). False when the server refused (the drawable is gone or the rectangle leaves it).
bool grab_into(const XcbConnection& x, ShmSegment& segment, xcb_drawable_t drawable, std::int32_t left,
               std::int32_t top, std::uint32_t width, std::uint32_t height);

}  // namespace tessorin::capture::linux_backend::x11
