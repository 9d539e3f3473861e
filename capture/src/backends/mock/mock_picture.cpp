#include "mock_picture.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "pixels.hpp"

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
// Top bar, three panels, the moving bar, the counter cells and the window-visible rectangle.
constexpr std::size_t kMaxLayers = 5 + kCounterCells + 1;
// Every layer edge plus both ends of the picture.
constexpr std::size_t kMaxEdges = 2 * kMaxLayers + 2;

// A non-negative single-precision value truncated to an integer; negative values give 0.
std::uint32_t sat(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return UINT32_MAX;
  return static_cast<std::uint32_t>(value);
}

// length × fraction in single precision, truncated.
std::uint32_t part_of(std::uint32_t length, float fraction) { return sat(static_cast<float>(length) * fraction); }

// One rectangle of one colour: columns x0 ≤ x < x1, rows y0 ≤ y < y1, already clipped to the picture.
struct Layer {
  std::uint32_t x0, x1, y0, y1;
  Pixel colour;
};

// The layers of one picture in painting order: each covers the ones before it where they overlap.
class LayerList {
 public:
  LayerList(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {}

  // Columns x0 ≤ x < min(W, x1), rows y0 ≤ y < min(H, y1); an empty rectangle is left out.
  void add(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, const Pixel& colour) {
    x1 = std::min(x1, width_);
    y1 = std::min(y1, height_);
    if (x0 >= x1 || y0 >= y1) return;
    layers_[count_++] = {x0, x1, y0, y1, colour};
  }

  const Layer* begin() const { return layers_.data(); }
  const Layer* end() const { return layers_.data() + count_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::array<Layer, kMaxLayers> layers_{};
  std::size_t count_ = 0;
};

// A run of one row: columns x0 ≤ x < x1 in the colour of `layer`, or the backdrop when it is null.
struct Span {
  std::uint32_t x0, x1;
  const Layer* layer;
};

// Sorted distinct values; `values` holds `count` of them.
std::size_t sort_unique(std::uint32_t* values, std::size_t count) {
  std::sort(values, values + count);
  return static_cast<std::size_t>(std::unique(values, values + count) - values);
}

// The spans of every row that the same layers cross: between neighbouring column edges the topmost
// layer wins, and neighbours of the same layer merge.
class RowPlan {
 public:
  RowPlan(const LayerList& layers, std::uint32_t y, std::uint32_t width) {
    std::array<std::uint32_t, kMaxEdges> edges{};
    std::size_t edge_count = 0;
    edges[edge_count++] = 0;
    edges[edge_count++] = width;
    for (const Layer& layer : layers) {
      if (y < layer.y0 || y >= layer.y1) continue;
      edges[edge_count++] = layer.x0;
      edges[edge_count++] = layer.x1;
    }
    edge_count = sort_unique(edges.data(), edge_count);
    for (std::size_t i = 0; i + 1 < edge_count; ++i) {
      const Layer* top = nullptr;
      for (const Layer& layer : layers) {
        if (y >= layer.y0 && y < layer.y1 && layer.x0 <= edges[i] && edges[i] < layer.x1) top = &layer;
      }
      if (count_ > 0 && spans_[count_ - 1].layer == top) {
        spans_[count_ - 1].x1 = edges[i + 1];
      } else {
        spans_[count_++] = {edges[i], edges[i + 1], top};
      }
    }
  }

  const Span* begin() const { return spans_.data(); }
  const Span* end() const { return spans_.data() + count_; }

 private:
  std::array<Span, kMaxEdges> spans_{};
  std::size_t count_ = 0;
};

// Columns x0 ≤ x < x1 of a row, by doubling copies of one 4-byte pixel.
void fill_span(std::uint8_t* row, std::uint32_t x0, std::uint32_t x1, const Pixel& pixel) {
  std::uint8_t* start = row + std::size_t{x0} * 4;
  const std::size_t total = std::size_t{x1 - x0} * 4;
  std::memcpy(start, pixel.data(), pixel.size());
  std::size_t filled = pixel.size();
  while (filled < total) {
    const std::size_t chunk = std::min(filled, total - filled);
    std::memcpy(start + filled, start, chunk);
    filled += chunk;
  }
}

// trunc(t × slope + offset) limited to a byte. The product and the sum are separate statements
// so that no compiler fuses them into one differently rounded multiply-add.
std::uint8_t gradient_channel(float t, float slope, float offset) {
  const volatile float product = t * slope;
  const float sum = product + offset;
  const int truncated = static_cast<int>(sum);
  return static_cast<std::uint8_t>(std::clamp(truncated, 0, 255));
}

// The colour behind every layer on row y: a shade that darkens downwards on a display, flat on a window.
Pixel backdrop(SourceKind kind, std::uint32_t y, std::uint32_t height) {
  if (kind == SourceKind::Window) return kChrome;
  const float t = static_cast<float>(y) / static_cast<float>(height);
  return {gradient_channel(t, -30.0f, 58.0f), gradient_channel(t, -22.0f, 47.0f), gradient_channel(t, -20.0f, 42.0f),
          255};
}

void add_panels(LayerList& layers, std::uint32_t w, std::uint32_t h) {
  layers.add(0, w, 0, part_of(h, 0.06f), kChrome);
  layers.add(part_of(w, 0.03f), part_of(w, 0.27f), part_of(h, 0.1f), part_of(h, 0.95f), kPanel);
  layers.add(part_of(w, 0.3f), part_of(w, 0.97f), part_of(h, 0.1f), part_of(h, 0.3f), kPanel);
  layers.add(part_of(w, 0.3f), part_of(w, 0.97f), part_of(h, 0.34f), part_of(h, 0.95f), kPanel);
}

// Its left edge goes from 30 % towards 92 % of the width over one second of frames, then jumps back.
void add_moving_bar(LayerList& layers, std::uint32_t w, std::uint32_t h, std::uint32_t frame_number,
                    std::uint32_t fps) {
  const std::uint32_t rate = std::max<std::uint32_t>(fps, 1);
  const float p = (static_cast<float>(frame_number % rate) / static_cast<float>(rate)) * 0.62f;
  const float width = static_cast<float>(w);
  layers.add(sat((0.3f + p) * width), sat((p + 0.35f) * width), part_of(h, 0.4f), part_of(h, 0.9f), kMovingBar);
}

// Sixteen square cells, most significant bit of the low 16 bits leftmost.
void add_counter(LayerList& layers, std::uint32_t w, std::uint32_t frame_number) {
  const std::uint32_t quotient = w / 120;
  const std::uint32_t cell = quotient >= 5 ? quotient : 4;
  for (int j = 0; j < kCounterCells; ++j) {
    const bool bit = ((frame_number >> (kCounterCells - 1 - j)) & 1u) != 0;
    const auto index = static_cast<std::uint32_t>(j);
    layers.add(cell * (index + 1), cell * (index + 2), cell, 2 * cell, bit ? kWhite : kBlack);
  }
}

void add_window_visible_rect(LayerList& layers, std::uint32_t w, std::uint32_t h) {
  layers.add(part_of(w, 0.55f), part_of(w, 0.9f), part_of(h, 0.45f), part_of(h, 0.85f), kMagenta);
}

// The layers of one frame and the rows where the set of layers crossing a row changes.
class Composer {
 public:
  Composer(std::uint32_t width, std::uint32_t height, SourceKind kind, std::uint32_t frame_number, std::uint32_t fps,
           bool window_visible)
      : width_(width), height_(height), kind_(kind), layers_(width, height) {
    add_panels(layers_, width, height);
    add_moving_bar(layers_, width, height, frame_number, fps);
    add_counter(layers_, width, frame_number);
    if (window_visible) add_window_visible_rect(layers_, width, height);
    row_edges_[edge_count_++] = 0;
    row_edges_[edge_count_++] = height;
    for (const Layer& layer : layers_) {
      row_edges_[edge_count_++] = layer.y0;
      row_edges_[edge_count_++] = layer.y1;
    }
    edge_count_ = sort_unique(row_edges_.data(), edge_count_);
  }

  // Two rows with equal keys cross the same layers over the same backdrop: their pixels are equal.
  struct RowKey {
    std::size_t band;
    Pixel shade;
    friend bool operator==(const RowKey&, const RowKey&) = default;
  };
  RowKey key(std::uint32_t y) const { return {band_of(y), backdrop(kind_, y, height_)}; }

  // Rows begin ≤ y < end into `rows`, packed, row `begin` first. Every pixel is written once:
  // rows between two layer edges share their spans, and a row whose backdrop is the row above's
  // is a copy of that row, so only the first row of each such run is composed.
  void compose_rows(std::uint32_t begin, std::uint32_t end, std::uint8_t* rows) const {
    const std::size_t row_bytes = std::size_t{width_} * 4;
    std::size_t band = band_of(begin);
    for (std::uint32_t y = begin; y < end; ++band) {
      const std::uint32_t band_end = std::min(row_edges_[band + 1], end);
      const RowPlan plan(layers_, y, width_);
      const std::uint32_t band_begin = y;
      Pixel previous{};
      for (; y < band_end; ++y) {
        std::uint8_t* row = rows + (y - begin) * row_bytes;
        const Pixel shade = backdrop(kind_, y, height_);
        if (y > band_begin && shade == previous) {
          std::memcpy(row, row - row_bytes, row_bytes);
          continue;
        }
        for (const Span& span : plan) fill_span(row, span.x0, span.x1, span.layer ? span.layer->colour : shade);
        previous = shade;
      }
    }
  }

 private:
  // The index of the stretch between two row edges that holds row y.
  std::size_t band_of(std::uint32_t y) const {
    return static_cast<std::size_t>(std::upper_bound(row_edges_.data(), row_edges_.data() + edge_count_, y) -
                                    row_edges_.data() - 1);
  }

  std::uint32_t width_;
  std::uint32_t height_;
  SourceKind kind_;
  LayerList layers_;
  std::array<std::uint32_t, kMaxEdges> row_edges_{};
  std::size_t edge_count_ = 0;
};

}  // namespace

std::optional<ByteBuffer> draw_mock_picture(std::uint32_t width, std::uint32_t height, SourceKind kind,
                                            std::uint32_t frame_number, std::uint32_t fps, bool window_visible) {
  const std::size_t size = std::size_t{width} * height * 4;
  ByteBuffer picture = ByteBuffer::allocate(size);
  if (picture.size() != size) return std::nullopt;
  paint_mock_picture(picture.data(), width, height, kind, frame_number, fps, window_visible);
  return picture;
}

void paint_mock_picture(std::uint8_t* bgra, std::uint32_t width, std::uint32_t height, SourceKind kind,
                        std::uint32_t frame_number, std::uint32_t fps, bool window_visible) {
  if (width == 0 || height == 0) return;
  Composer(width, height, kind, frame_number, fps, window_visible).compose_rows(0, height, bgra);
}

std::optional<ByteBuffer> draw_mock_picture_nv12(std::uint32_t width, std::uint32_t height, SourceKind kind,
                                                 std::uint32_t frame_number, std::uint32_t fps, bool window_visible) {
  ByteBuffer nv12 = ByteBuffer::allocate(frame_byte_size(width, height, PixelFormat::Nv12));
  if (width == 0 || height == 0) return nv12;
  const std::size_t row_bytes = std::size_t{width} * 4;
  ByteBuffer pair = ByteBuffer::allocate(2 * row_bytes);
  if (nv12.empty() || pair.empty()) return std::nullopt;

  const Composer composer(width, height, kind, frame_number, fps, window_visible);
  std::uint8_t* luma = nv12.data();
  std::uint8_t* chroma = luma + std::size_t{width} * height;
  const std::size_t chroma_row_bytes = 2 * std::size_t{width - width / 2};
  std::optional<std::pair<Composer::RowKey, Composer::RowKey>> previous;
  for (std::uint32_t y = 0; y < height; y += 2) {
    const std::uint32_t rows = std::min<std::uint32_t>(2, height - y);
    const auto keys = std::make_pair(composer.key(y), composer.key(y + rows - 1));
    std::uint8_t* luma_rows = luma + std::size_t{y} * width;
    std::uint8_t* chroma_row = chroma + std::size_t{y / 2} * chroma_row_bytes;
    // Conversion works on row pairs alone, so a pair of rows equal to the pair above converts to
    // the bytes above: copied instead of converted again.
    if (rows == 2 && keys == previous) {
      std::memcpy(luma_rows, luma_rows - 2 * std::size_t{width}, 2 * std::size_t{width});
      std::memcpy(chroma_row, chroma_row - chroma_row_bytes, chroma_row_bytes);
      continue;
    }
    composer.compose_rows(y, y + rows, pair.data());
    if (!bgra_rows_to_nv12(pair.data(), rows * row_bytes, width, height, y, rows, nv12.data(), nv12.size())) {
      return std::nullopt;
    }
    previous = keys;
  }
  return nv12;
}

void draw_window_visible_rect(ByteBuffer& picture, std::uint32_t width, std::uint32_t height) {
  if (picture.size() < std::size_t{width} * height * 4) return;
  LayerList layers(width, height);
  add_window_visible_rect(layers, width, height);
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (const Layer& layer : layers) {
    std::uint8_t* first = picture.data() + layer.y0 * row_bytes;
    fill_span(first, layer.x0, layer.x1, layer.colour);
    const std::size_t offset = std::size_t{layer.x0} * 4;
    const std::size_t span_bytes = std::size_t{layer.x1 - layer.x0} * 4;
    for (std::uint32_t y = layer.y0 + 1; y < layer.y1; ++y) {
      std::memcpy(picture.data() + y * row_bytes + offset, first + offset, span_bytes);
    }
  }
}

}  // namespace tessorin::capture::mock
