// A locked pixel buffer with padded rows (any width, height, padding and format the platform may
// hand over) copies into a tightly packed frame holding exactly the visible bytes of each row.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "backends/macos/picture_copy.hpp"
#include "backends/macos/port/stream_configuration.hpp"
#include "fuzz_check.hpp"

using namespace tessorin;
using namespace tessorin::capture::sck;

namespace {

// A buffer as the platform lays it out: BGRA in one plane, or NV12 as luma and half-size
// interleaved chroma, every row followed by its padding.
class PaddedImage final : public ImageBuffer {
 public:
  struct Plane {
    std::size_t row_bytes;
    std::size_t rows;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
  };

  PaddedImage(std::size_t width, std::size_t height, bool planar, std::vector<Plane> planes)
      : width_(width), height_(height), planar_(planar), planes_(std::move(planes)) {}

  void retain() override {}
  void release() override {}
  std::int32_t lock_base_address_read_only() override { return 0; }
  void unlock_base_address_read_only() override {}
  std::uint32_t pixel_format() const override { return planar_ ? kPixelFormatYuv420VideoRange : kPixelFormatBgra; }
  std::size_t plane_count() const override { return planar_ ? planes_.size() : 0; }
  std::size_t width() const override { return width_; }
  std::size_t height() const override { return height_; }
  std::size_t bytes_per_row() const override { return planar_ ? 0 : planes_[0].stride; }
  const std::uint8_t* base_address() const override { return planar_ ? nullptr : planes_[0].bytes.data(); }
  std::size_t bytes_per_row_of_plane(std::size_t plane) const override {
    return planar_ && plane < planes_.size() ? planes_[plane].stride : 0;
  }
  const std::uint8_t* base_address_of_plane(std::size_t plane) const override {
    return planar_ && plane < planes_.size() ? planes_[plane].bytes.data() : nullptr;
  }
  const std::vector<Plane>& planes() const { return planes_; }

 private:
  const std::size_t width_;
  const std::size_t height_;
  const bool planar_;
  const std::vector<Plane> planes_;
};

PaddedImage::Plane make_plane(FuzzedDataProvider& input, std::size_t row_bytes, std::size_t rows) {
  const std::size_t stride = row_bytes + input.ConsumeIntegralInRange<std::size_t>(0, 80);
  // The last row may end right after its visible bytes, as a platform buffer may.
  std::vector<std::uint8_t> bytes(rows == 0 ? 0 : (rows - 1) * stride + row_bytes);
  const auto seed = input.ConsumeIntegral<std::uint8_t>();
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return {row_bytes, rows, stride, std::move(bytes)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The platform's pixel buffers are at least one pixel each way.
  const auto width = input.ConsumeIntegralInRange<std::size_t>(1, 200);
  const auto height = input.ConsumeIntegralInRange<std::size_t>(1, 100);
  const PixelFormat format = input.ConsumeBool() ? PixelFormat::Nv12 : PixelFormat::Bgra;
  std::vector<PaddedImage::Plane> planes;
  if (format == PixelFormat::Bgra) {
    planes.push_back(make_plane(input, 4 * width, height));
  } else {
    planes.push_back(make_plane(input, width, height));
    planes.push_back(make_plane(input, 2 * (width - width / 2), height - height / 2));
  }
  const PaddedImage image(width, height, format == PixelFormat::Nv12, std::move(planes));

  const std::optional<ByteBuffer> copied = copy_locked_picture(image, format);
  FUZZ_CHECK(copied.has_value());
  FUZZ_CHECK(copied->size() ==
             frame_byte_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format));
  const std::uint8_t* out = copied->data();
  for (const PaddedImage::Plane& plane : image.planes()) {
    for (std::size_t row = 0; row < plane.rows; ++row) {
      FUZZ_CHECK(std::memcmp(out, plane.bytes.data() + row * plane.stride, plane.row_bytes) == 0);
      out += plane.row_bytes;
    }
  }
  FUZZ_CHECK(out == copied->data() + copied->size());
  return 0;
}
