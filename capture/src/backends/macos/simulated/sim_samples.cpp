/*
 * Builds simulated sample data: pixel buffers filled with a position-based byte pattern plus row
 * padding, and audio buffer lists laid out in one contiguous block. Every accessor first checks
 * that the object is alive, and the pixel-data accessors also require a held read lock. On failure
 * each accessor reports misuse to the simulated Mac and returns zero, null or empty. Strides go
 * out through reported_stride, and locking can be set to fail at construction.
 */
#include "sim_samples.hpp"

#include <algorithm>
#include <cstring>

#include "simulated_mac.hpp"

namespace tessorin::capture::sck::sim {
namespace {

// CoreVideo's and CoreMedia's failure codes.
constexpr std::int32_t kCVReturnError = -6660;

}  // namespace

// Depends only on position, so a reader can recompute the expected byte anywhere. Plane 0, row 0,
// column 0 gives 1; plane 1, row 2, column 3 gives (97+62+21+1) % 251 = 181. Every value stays
// below 251.
std::uint8_t picture_byte(std::size_t plane, std::size_t row, std::size_t column) {
  return static_cast<std::uint8_t>((plane * 97 + row * 31 + column * 7 + 1) % 251);
}

SimImageBuffer::SimImageBuffer(SimulatedMac& mac, std::uint32_t width, std::uint32_t height, std::uint32_t pixel_format,
                               std::size_t row_padding, std::size_t stride_shortfall, bool lock_fails)
    : SimObject(mac, "pixel buffer"),
      width_(width),
      height_(height),
      pixel_format_(pixel_format),
      stride_shortfall_(stride_shortfall),
      lock_fails_(lock_fails) {
  struct Shape {
    std::size_t row_bytes;
    std::size_t rows;
  };
  std::vector<Shape> shapes;
  if (planar()) {
    // Chroma sizes round up. For width 5, width_/2 is 2, so chroma_width is 3 and the second plane
    // holds 6 bytes per row. Height 5 likewise gives 3 chroma rows.
    const std::size_t chroma_width = width_ - width_ / 2;
    shapes = {{width_, height_}, {2 * chroma_width, height_ - height_ / 2}};
  } else {
    // A packed buffer has one plane with four bytes per pixel.
    shapes = {{4 * width_, height_}};
  }
  for (std::size_t p = 0; p < shapes.size(); ++p) {
    // Each row is row_bytes of picture followed by row_padding bytes of kPaddingByte. For a packed
    // buffer of width 4 with padding 8, the stride is 24, and bytes 16 to 23 of every row stay
    // padding.
    const std::size_t stride = shapes[p].row_bytes + row_padding;
    Plane plane{stride, std::vector<std::uint8_t>(stride * shapes[p].rows, kPaddingByte)};
    for (std::size_t row = 0; row < shapes[p].rows; ++row) {
      for (std::size_t column = 0; column < shapes[p].row_bytes; ++column) {
        plane.bytes[row * stride + column] = picture_byte(p, row, column);
      }
    }
    planes_.push_back(std::move(plane));
  }
}

std::int32_t SimImageBuffer::lock_base_address_read_only() {
  if (!check_alive("CVPixelBufferLockBaseAddress")) return kCVReturnError;
  // A configured failure returns before the count goes up, so a caller that unlocks anyway is
  // reported as misuse.
  if (lock_fails_) return kCVReturnError;
  // Locks nest, and each successful lock needs its own unlock.
  ++locks_;
  return 0;
}

void SimImageBuffer::unlock_base_address_read_only() {
  if (!check_alive("CVPixelBufferUnlockBaseAddress")) return;
  if (locks_ == 0) {
    mac_.misuse("pixel buffer unlocked without a lock");
    return;
  }
  --locks_;
}

bool SimImageBuffer::check_locked(const char* call) const {
  if (!check_alive(call)) return false;
  if (locks_ > 0) return true;
  mac_.misuse(std::string(call) + " on an unlocked pixel buffer");
  return false;
}

std::size_t SimImageBuffer::bytes_per_row() const {
  if (!check_alive("CVPixelBufferGetBytesPerRow")) return 0;
  // A planar buffer reports 0 here; its strides come from bytes_per_row_of_plane.
  return planar() ? 0 : reported_stride(planes_[0]);
}

const std::uint8_t* SimImageBuffer::base_address() const {
  if (!check_locked("CVPixelBufferGetBaseAddress")) return nullptr;
  // A planar buffer's base address leads to its plane table, not to a picture.
  return planar() ? plane_table_.data() : planes_[0].bytes.data();
}

std::size_t SimImageBuffer::bytes_per_row_of_plane(std::size_t plane) const {
  if (!check_alive("CVPixelBufferGetBytesPerRowOfPlane")) return 0;
  // A packed buffer or an out-of-range plane index gives 0.
  return planar() && plane < planes_.size() ? reported_stride(planes_[plane]) : 0;
}

const std::uint8_t* SimImageBuffer::base_address_of_plane(std::size_t plane) const {
  if (!check_locked("CVPixelBufferGetBaseAddressOfPlane")) return nullptr;
  // A packed buffer or an out-of-range plane index gives null, after the lock check.
  return planar() && plane < planes_.size() ? planes_[plane].bytes.data() : nullptr;
}

std::optional<AudioStreamBasicDescription> SimAudioFormatDescription::stream_basic_description() const {
  if (!check_alive("CMAudioFormatDescriptionGetStreamBasicDescription")) return std::nullopt;
  return description_;
}

SimAudioBufferList::SimAudioBufferList(SimulatedMac& mac, const std::vector<SimAudioBuffer>& buffers,
                                       std::size_t gap_bytes)
    : SimObject(mac, "audio buffer list") {
  // Offsets are recorded instead of pointers, because block_ may reallocate while it grows. The
  // views are built only after the last resize, so their pointers stay valid.
  std::vector<std::size_t> offsets;
  for (const SimAudioBuffer& buffer : buffers) {
    offsets.push_back(block_.size());
    const std::size_t size = buffer.data.size() * sizeof(float);
    block_.resize(block_.size() + size, 0);
    // The copy is skipped for empty sample data, whose data pointer need not point anywhere.
    if (size > 0) std::memcpy(block_.data() + offsets.back(), buffer.data.data(), size);
    // After the samples come trailing_bytes of zeros, which the view covers, then gap_bytes of
    // filler that no view covers. Two buffers of 4 floats with no trailing bytes and a gap of 8
    // give offsets 0 and 24, a 48-byte block, and two 16-byte views.
    block_.resize(block_.size() + buffer.trailing_bytes, 0);
    block_.resize(block_.size() + gap_bytes, kAudioFillerByte);
  }
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    const std::size_t size = buffers[i].data.size() * sizeof(float) + buffers[i].trailing_bytes;
    views_.push_back({block_.data() + offsets[i], size, buffers[i].channels});
  }
}

std::span<const AudioBufferView> SimAudioBufferList::buffers() const {
  // Returns an empty span after the last release.
  if (!check_alive("AudioBufferList")) return {};
  return views_;
}

void SimAudioBufferList::dealloc() {
  // What was read after the last release reads filler, as freed memory would.
  std::fill(block_.begin(), block_.end(), kAudioFillerByte);
}

}  // namespace tessorin::capture::sck::sim
