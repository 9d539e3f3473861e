#include "mock_picture.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tessorin::capture::mock {
namespace {

using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A

// The top bar, and the whole backdrop of a window.
constexpr Pixel kChrome = {39, 33, 30, 255};
constexpr Pixel kPanel = {50, 42, 38, 255};
constexpr Pixel kMovingBar = {69, 122, 255, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kBlack = {0, 0, 0, 255};
constexpr Pixel kMagenta = {255, 0, 255, 255};

constexpr int kCounterCells = 16;

// A non-negative single-precision value truncated to an integer; negative values give 0.
std::uint32_t sat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

// length × fraction in single precision, truncated.
std::uint32_t part_of(std::uint32_t length, float fraction) { return sat(static_cast<float>(length) * fraction); }

// One picture being painted; every rectangle is clipped to it.
class Canvas {
 public:
  Canvas(std::uint8_t* bytes, std::uint32_t width, std::uint32_t height)
      : bytes_(bytes), width_(width), height_(height) {}

  // Columns x0 ≤ x < x1 of row y, by doubling copies of one 4-byte pixel.
  void fill_span(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, const Pixel& pixel) {
    std::uint8_t* start = row(y) + std::size_t{x0} * 4;
    const std::size_t total = std::size_t{x1 - x0} * 4;
    std::memcpy(start, pixel.data(), pixel.size());
    std::size_t filled = pixel.size();
    while (filled < total) {
      const std::size_t chunk = std::min(filled, total - filled);
      std::memcpy(start + filled, start, chunk);
      filled += chunk;
    }
  }

  // Columns x0 ≤ x < min(W, x1), rows y0 ≤ y < min(H, y1); nothing when empty.
  void fill_rect(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, const Pixel& pixel) {
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) return;
    fill_span(y0, x0, x1, pixel);
    const std::uint8_t* first = row(y0) + std::size_t{x0} * 4;
    const std::size_t span_bytes = std::size_t{x1 - x0} * 4;
    for (std::uint32_t y = y0 + 1; y < y1; ++y) std::memcpy(row(y) + std::size_t{x0} * 4, first, span_bytes);
  }

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::uint8_t* row(std::uint32_t y) { return bytes_ + std::size_t{y} * width_ * 4; }

  std::uint8_t* bytes_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// trunc(t × slope + offset) limited to a byte. The product and the sum are separate statements
// so that no compiler fuses them into one differently rounded multiply-add.
std::uint8_t gradient_channel(float t, float slope, float offset) {
  const volatile float product = t * slope;
  const float sum = product + offset;
  const int truncated = static_cast<int>(sum);
  return static_cast<std::uint8_t>(std::clamp(truncated, 0, 255));
}

void draw_backdrop(Canvas& canvas, SourceKind kind) {
  if (kind == SourceKind::Window) {
    canvas.fill_rect(0, canvas.width(), 0, canvas.height(), kChrome);
    return;
  }
  const float height = static_cast<float>(canvas.height());
  for (std::uint32_t y = 0; y < canvas.height(); ++y) {
    const float t = static_cast<float>(y) / height;
    const Pixel shade = {gradient_channel(t, -30.0f, 58.0f), gradient_channel(t, -22.0f, 47.0f),
                         gradient_channel(t, -20.0f, 42.0f), 255};
    canvas.fill_span(y, 0, canvas.width(), shade);
  }
}

void draw_panels(Canvas& canvas) {
  const std::uint32_t w = canvas.width();
  const std::uint32_t h = canvas.height();
  canvas.fill_rect(0, w, 0, part_of(h, 0.06f), kChrome);
  canvas.fill_rect(part_of(w, 0.03f), part_of(w, 0.27f), part_of(h, 0.1f), part_of(h, 0.95f), kPanel);
  canvas.fill_rect(part_of(w, 0.3f), part_of(w, 0.97f), part_of(h, 0.1f), part_of(h, 0.3f), kPanel);
  canvas.fill_rect(part_of(w, 0.3f), part_of(w, 0.97f), part_of(h, 0.34f), part_of(h, 0.95f), kPanel);
}

// Its left edge goes from 30 % towards 92 % of the width over one second of frames, then jumps back.
void draw_moving_bar(Canvas& canvas, std::uint32_t frame_number, std::uint32_t fps) {
  const std::uint32_t rate = std::max<std::uint32_t>(fps, 1);
  const float p = (static_cast<float>(frame_number % rate) / static_cast<float>(rate)) * 0.62f;
  const float w = static_cast<float>(canvas.width());
  const std::uint32_t h = canvas.height();
  canvas.fill_rect(sat((0.3f + p) * w), sat((p + 0.35f) * w), part_of(h, 0.4f), part_of(h, 0.9f), kMovingBar);
}

// Sixteen square cells, most significant bit of the low 16 bits leftmost.
void draw_counter(Canvas& canvas, std::uint32_t frame_number) {
  const std::uint32_t quotient = canvas.width() / 120;
  const std::uint32_t cell = quotient >= 5 ? quotient : 4;
  for (int j = 0; j < kCounterCells; ++j) {
    const bool bit = ((frame_number >> (kCounterCells - 1 - j)) & 1u) != 0;
    const auto index = static_cast<std::uint32_t>(j);
    canvas.fill_rect(cell * (index + 1), cell * (index + 2), cell, 2 * cell, bit ? kWhite : kBlack);
  }
}

}  // namespace

std::optional<ByteBuffer> draw_mock_picture(std::uint32_t width, std::uint32_t height, SourceKind kind,
                                            std::uint32_t frame_number, std::uint32_t fps) {
  const std::size_t size = std::size_t{width} * height * 4;
  ByteBuffer picture = ByteBuffer::allocate(size);
  if (picture.size() != size) return std::nullopt;
  if (size == 0) return picture;
  Canvas canvas(picture.data(), width, height);
  draw_backdrop(canvas, kind);
  draw_panels(canvas);
  draw_moving_bar(canvas, frame_number, fps);
  draw_counter(canvas, frame_number);
  return picture;
}

void draw_window_visible_rect(ByteBuffer& picture, std::uint32_t width, std::uint32_t height) {
  if (picture.size() < std::size_t{width} * height * 4) return;
  Canvas canvas(picture.data(), width, height);
  canvas.fill_rect(part_of(width, 0.55f), part_of(width, 0.9f), part_of(height, 0.45f), part_of(height, 0.85f),
                   kMagenta);
}

}  // namespace tessorin::capture::mock
