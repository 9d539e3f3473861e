#include "pixels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pixels_luma.hpp"

namespace tessorin {
namespace {

constexpr std::string_view kBgraName = "bgra";
constexpr std::string_view kNv12Name = "nv12";

constexpr std::uint64_t kMaxSize = std::numeric_limits<std::size_t>::max();

// Half a side rounded up: the chroma plane's width or height.
std::uint64_t chroma_side(std::uint32_t side) { return side - side / 2; }

// One output side of fit_size: nearest integer (halves away from zero), clamped to 32 bits,
// rounded down to even, at least 2.
std::uint32_t even_side(double scaled) {
  const double clamped = std::clamp(std::round(scaled), 0.0, double{std::numeric_limits<std::uint32_t>::max()});
  const std::uint32_t even = static_cast<std::uint32_t>(clamped) & ~std::uint32_t{1};
  return even < 3 ? 2 : even;
}

double scale_factor(double side, std::uint32_t maximum) {
  return maximum == 0 ? 1.0 : std::min(static_cast<double>(maximum), side) / side;
}

// Byte count of a W × H frame, or nothing when it does not fit in size_t.
std::optional<std::size_t> checked_frame_bytes(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  const std::uint64_t pixels = std::uint64_t{width} * height;  // < 2^64, cannot wrap
  std::uint64_t bytes = 0;
  if (format == PixelFormat::Nv12) {
    const std::uint64_t chroma = 2 * chroma_side(width) * chroma_side(height);  // <= 2^63
    if (pixels > kMaxSize - chroma) return std::nullopt;
    bytes = pixels + chroma;
  } else {
    if (pixels > kMaxSize / 4) return std::nullopt;
    bytes = pixels * 4;
  }
  return static_cast<std::size_t>(bytes);
}

std::uint8_t chroma_byte(int c) { return static_cast<std::uint8_t>(std::clamp(c + 128, 16, 240)); }

// Cb and Cr of every 2 × 2 block, averaging only the pixels inside the picture. `>>` on a
// negative int is an arithmetic shift (floor), as the coefficients assume.
void write_chroma(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::uint8_t* chroma) {
  const std::size_t chroma_width = chroma_side(width);
  const std::size_t chroma_height = chroma_side(height);
  for (std::size_t cy = 0; cy < chroma_height; ++cy) {
    const std::size_t y0 = 2 * cy;
    const std::size_t y_end = std::min<std::size_t>(y0 + 2, height);
    std::uint8_t* out = chroma + cy * 2 * chroma_width;
    for (std::size_t cx = 0; cx < chroma_width; ++cx) {
      const std::size_t x0 = 2 * cx;
      const std::size_t x_end = std::min<std::size_t>(x0 + 2, width);
      int blue = 0;
      int green = 0;
      int red = 0;
      for (std::size_t y = y0; y < y_end; ++y) {
        for (std::size_t x = x0; x < x_end; ++x) {
          const std::uint8_t* pixel = bgra + (y * width + x) * 4;
          blue += pixel[0];
          green += pixel[1];
          red += pixel[2];
        }
      }
      const int count = static_cast<int>((y_end - y0) * (x_end - x0));
      const int b = blue / count;
      const int g = green / count;
      const int r = red / count;
      out[2 * cx] = chroma_byte((450 * b - 347 * g - 103 * r + 512) >> 10);
      out[2 * cx + 1] = chroma_byte((450 * r - 408 * g - 41 * b + 512) >> 10);
    }
  }
}

}  // namespace

std::optional<PixelFormat> parse_pixel_format(std::string_view text) {
  if (text == kBgraName) return PixelFormat::Bgra;
  if (text == kNv12Name) return PixelFormat::Nv12;
  return std::nullopt;
}

std::string_view pixel_format_name(PixelFormat format) { return format == PixelFormat::Nv12 ? kNv12Name : kBgraName; }

FrameSize fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width, std::uint32_t max_height) {
  const double w = std::max<std::uint32_t>(width, 2);
  const double h = std::max<std::uint32_t>(height, 2);
  // Never above 1: frames only shrink, and the tighter limit keeps the aspect ratio.
  const double scale = std::min(scale_factor(w, max_width), scale_factor(h, max_height));
  return {even_side(w * scale), even_side(h * scale)};
}

// Sizes too large for size_t saturate, so that an allocation of that size simply fails.
std::size_t frame_byte_size(std::uint32_t width, std::uint32_t height, PixelFormat format) {
  return checked_frame_bytes(width, height, format).value_or(std::numeric_limits<std::size_t>::max());
}

std::optional<ByteBuffer> bgra_to_nv12(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width,
                                       std::uint32_t height, ConversionPath path) {
  if (bgra == nullptr) bgra_size = 0;
  // Every read below stays inside width × height × 4 bytes, so this one check bounds them all.
  const std::optional<std::size_t> needed = checked_frame_bytes(width, height, PixelFormat::Bgra);
  if (!needed || bgra_size < *needed) return std::nullopt;
  if (width == 0 || height == 0) return ByteBuffer{};

  // Fits: the NV12 frame is smaller than the BGRA input just checked.
  ByteBuffer out = ByteBuffer::allocate(frame_byte_size(width, height, PixelFormat::Nv12));
  if (out.empty()) return std::nullopt;

  const auto luma_row = path == ConversionPath::Scalar ? luma_row_scalar : luma_row_vector;
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (std::size_t y = 0; y < height; ++y) luma_row(bgra + y * row_bytes, out.data() + y * width, width);
  write_chroma(bgra, width, height, out.data() + std::size_t{width} * height);
  return out;
}

}  // namespace tessorin
