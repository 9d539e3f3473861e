#include "pixels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "pixels_nv12_kernels.hpp"
#include "pixels_nv12_reference.hpp"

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

// The kernel of an explicit path, or null for the reference (and for paths this CPU lacks).
const nv12::Kernels* kernels_of(ConversionPath path) {
  switch (path) {
    case ConversionPath::Sse2:
      return nv12::sse2_kernels();
    case ConversionPath::Avx2:
      return nv12::avx2_kernels();
    case ConversionPath::Avx512Bw:
      return nv12::avx512bw_kernels();
    case ConversionPath::Neon:
      return nv12::neon_kernels();
    case ConversionPath::Fastest:
    case ConversionPath::Scalar:
      break;
  }
  return nullptr;
}

// The widest kernel this CPU runs, looked up once.
const nv12::Kernels* fastest_kernels() {
  static const nv12::Kernels* const fastest = [] {
    for (ConversionPath path :
         {ConversionPath::Avx512Bw, ConversionPath::Avx2, ConversionPath::Sse2, ConversionPath::Neon}) {
      if (const nv12::Kernels* kernels = kernels_of(path)) return kernels;
    }
    return static_cast<const nv12::Kernels*>(nullptr);
  }();
  return fastest;
}

const nv12::Kernels* kernels_for(ConversionPath path) {
  return path == ConversionPath::Fastest ? fastest_kernels() : kernels_of(path);
}

// Every read of the conversion stays inside width × height × 4 bytes, so this one check bounds
// them all.
bool input_fits(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width, std::uint32_t height) {
  const std::optional<std::size_t> needed = checked_frame_bytes(width, height, PixelFormat::Bgra);
  return needed && (bgra != nullptr ? bgra_size : 0) >= *needed;
}

// Rows [first_row, first_row + row_count) of the picture, given packed in `bgra`, into their place
// in the whole NV12 frame `out`. Row pairs go through the kernel (when there is one) and the
// reference finishes each row; the last row of an odd height has its chroma averaged over itself.
void convert(const std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, std::uint32_t first_row,
             std::uint32_t row_count, const nv12::Kernels* kernels, std::uint8_t* out) {
  const std::size_t row_bytes = std::size_t{width} * 4;
  const std::size_t chroma_row_bytes = 2 * chroma_side(width);
  std::uint8_t* chroma = out + std::size_t{width} * height;
  std::size_t y = 0;  // counts rows of the band
  for (; y + 1 < row_count; y += 2) {
    const std::uint8_t* top = bgra + y * row_bytes;
    const std::uint8_t* bottom = top + row_bytes;
    std::uint8_t* luma_top = out + (first_row + y) * std::size_t{width};
    std::uint8_t* luma_bottom = luma_top + width;
    std::uint8_t* chroma_row = chroma + ((first_row + y) / 2) * chroma_row_bytes;
    const std::uint8_t* next = y + 3 < row_count ? bottom + row_bytes : nullptr;
    const std::size_t done =
        kernels ? kernels->row_pair(top, bottom, next, luma_top, luma_bottom, chroma_row, width) : 0;
    nv12::luma_span(top, luma_top, done, width);
    nv12::luma_span(bottom, luma_bottom, done, width);
    nv12::chroma_span(top, bottom, width, done / 2, chroma_row);
  }
  if (y < row_count) {
    const std::uint8_t* last = bgra + y * row_bytes;
    std::uint8_t* luma = out + (first_row + y) * std::size_t{width};
    const std::size_t done = kernels ? kernels->luma_row(last, luma, width) : 0;
    nv12::luma_span(last, luma, done, width);
    nv12::chroma_span(last, nullptr, width, 0, chroma + ((first_row + y) / 2) * chroma_row_bytes);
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
  if (!input_fits(bgra, bgra_size, width, height) || !conversion_path_available(path)) return std::nullopt;
  if (width == 0 || height == 0) return ByteBuffer{};
  // Fits: the NV12 frame is smaller than the BGRA input just checked.
  ByteBuffer out = ByteBuffer::allocate(frame_byte_size(width, height, PixelFormat::Nv12));
  if (out.empty()) return std::nullopt;
  convert(bgra, width, height, 0, height, kernels_for(path), out.data());
  return out;
}

bool bgra_to_nv12_into(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width, std::uint32_t height,
                       std::uint8_t* nv12, std::size_t nv12_size, ConversionPath path) {
  return bgra_rows_to_nv12(bgra, bgra_size, width, height, 0, height, nv12, nv12_size, path);
}

bool bgra_rows_to_nv12(const std::uint8_t* bgra, std::size_t bgra_size, std::uint32_t width, std::uint32_t height,
                       std::uint32_t first_row, std::uint32_t row_count, std::uint8_t* nv12, std::size_t nv12_size,
                       ConversionPath path) {
  if (first_row % 2 != 0 || first_row > height || row_count > height - first_row) return false;
  if (row_count % 2 != 0 && first_row + row_count != height) return false;
  if (!input_fits(bgra, bgra_size, width, row_count) || !conversion_path_available(path)) return false;
  if (width == 0 || row_count == 0) return true;
  if (nv12 == nullptr || nv12_size < frame_byte_size(width, height, PixelFormat::Nv12)) return false;
  convert(bgra, width, height, first_row, row_count, kernels_for(path), nv12);
  return true;
}

bool conversion_path_available(ConversionPath path) {
  return path == ConversionPath::Fastest || path == ConversionPath::Scalar || kernels_of(path) != nullptr;
}

}  // namespace tessorin
