/*
 * Tests the mock capture backend and its pieces: the parsing of its environment knobs, the
 * synthetic picture drawn for each source, the NV12 form of that picture, the audio tone, the draw
 * budget shared by sessions, and the backend's screen and audio sessions. The picture is checked
 * against two independent references, fixed coordinates for a 1920 × 1080 frame and a LayerPainter
 * that paints each layer pixel by pixel, and the drawn bytes must match them exactly. Session
 * tests hand the backend recording sinks, wait on them with a timeout, stop the session, then
 * check frames, errors and timing. They also check that the sink's use count falls back to one
 * once the session thread has let go of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backends/mock/draw_budget.hpp"
#include "backends/mock/env_knobs.hpp"
#include "backends/mock/mock_capture_backend.hpp"
#include "backends/mock/mock_picture.hpp"
#include "backends/mock/mock_tone.hpp"
#include "clock.hpp"
#include "pixels.hpp"

namespace tessorin::capture::mock {
namespace {

using namespace std::chrono_literals;
using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A

// Colours in B, G, R, A order: top bar and window backdrop, panels, moving bar, the two
// counter-bit colours, and the window-visible rectangle.
constexpr Pixel kChrome = {39, 33, 30, 255};
constexpr Pixel kPanel = {50, 42, 38, 255};
constexpr Pixel kBar = {69, 122, 255, 255};
constexpr Pixel kWhite = {255, 255, 255, 255};
constexpr Pixel kBlack = {0, 0, 0, 255};
constexpr Pixel kMagenta = {255, 0, 255, 255};

// Reads pixel (x, y) of a tightly packed BGRA picture whose row stride is width × 4 bytes; the row
// is widened to size_t before multiplying so the offset is computed without 32-bit wrap-around.
Pixel pixel_at(const ByteBuffer& picture, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = picture.data() + (std::size_t{y} * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Records a test failure on nullopt and returns an empty buffer, so the caller's size assertion
// fails instead of reading past the end.
ByteBuffer draw(std::uint32_t width, std::uint32_t height, SourceKind kind, std::uint32_t n, std::uint32_t fps) {
  std::optional<ByteBuffer> picture = draw_mock_picture(width, height, kind, n, fps);
  EXPECT_TRUE(picture.has_value());
  return picture ? std::move(*picture) : ByteBuffer{};
}

// ---------------------------------------------------------------------------------------------
// Environment knobs

TEST(EnvKnobsTest, NumberRule) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Accepted text is an optional single '+' followed by ASCII digits only; whitespace, a minus
  // sign, suffixes, a decimal point and non-ASCII bytes are refused, and so is any value above
  // 2^64 − 1, such as "18446744073709551616", one past the maximum, which is refused rather than
  // wrapped to zero.
  const struct {
    std::string text;
    std::optional<std::uint64_t> expected;
  } cases[] = {
      {"250", 250},
      {"+250", 250},
      {"0", 0},
      {"007", 7},
      {"18446744073709551615", kMax},
      {"+18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"123456789012345678901", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {"+-1", std::nullopt},
      {" 250", std::nullopt},
      {"250 ", std::nullopt},
      {"250ms", std::nullopt},
      {"2.5", std::nullopt},
      {"1+", std::nullopt},
      {"\xff"
       "250",
       std::nullopt},
      {"\xd9\xa2\xd9\xa5\xd9\xa0", std::nullopt},  // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_env_number(c.text), c.expected) << "text: \"" << c.text << "\"";
  }
}

TEST(EnvKnobsTest, PermissionText) {
  // Only the exact lowercase words "denied" and "not-determined" change the answer; any other
  // text, including a different case, padding, an empty string or no variable at all, counts as
  // Granted.
  const struct {
    const char* text;  // nullptr: unset
    PermissionStatus expected;
  } cases[] = {
      {"denied", PermissionStatus::Denied},          {"not-determined", PermissionStatus::NotDetermined},
      {"granted", PermissionStatus::Granted},        {"Denied", PermissionStatus::Granted},
      {"denied ", PermissionStatus::Granted},        {" denied", PermissionStatus::Granted},
      {"not_determined", PermissionStatus::Granted}, {"", PermissionStatus::Granted},
      {nullptr, PermissionStatus::Granted},
  };
  for (const auto& c : cases) {
    // The middle text is the permission variable; the loss and latency texts stay unset.
    EXPECT_EQ(settings_from_texts(nullptr, c.text, nullptr).permission, c.expected)
        << "text: " << (c.text ? c.text : "(unset)");
  }
}

TEST(EnvKnobsTest, LatencyAndLossFromTexts) {
  // Latency is kept as whole seconds plus nanoseconds: 1500 ms becomes {1, 500'000'000}, and the
  // largest number, 18446744073709551615 ms, splits into 18446744073709551 s and 615 ms without
  // overflowing. Text that does not parse leaves the loss unset and the latency zero.
  const struct {
    const char* text;  // nullptr: unset
    std::optional<std::uint64_t> lose_after;
    Latency latency;
  } cases[] = {
      {nullptr, std::nullopt, {0, 0}},
      {"+250", 250, {0, 250'000'000}},
      {"1500", 1500, {1, 500'000'000}},
      {"0", 0, {0, 0}},
      {"-1", std::nullopt, {0, 0}},
      {" 250", std::nullopt, {0, 0}},
      {"250ms", std::nullopt, {0, 0}},
      {"", std::nullopt, {0, 0}},
      {"123456789012345678901", std::nullopt, {0, 0}},
      {"18446744073709551615", 18446744073709551615u, {18446744073709551u, 615'000'000}},
  };
  for (const auto& c : cases) {
    // The same text feeds the loss-after knob (first argument) and the latency knob (third), so
    // one table checks both.
    const MockSettings settings = settings_from_texts(c.text, nullptr, c.text);
    const char* shown = c.text ? c.text : "(unset)";
    EXPECT_EQ(settings.lose_after_ms, c.lose_after) << "text: " << shown;
    EXPECT_EQ(settings.latency, c.latency) << "text: " << shown;
  }
}

// The backend from make_mock_capture_backend keeps the settings it read when it was made: changing
// the variable afterwards does not reach it, while a fresh read of the environment does see the
// new value.
TEST(EnvKnobsTest, FactoryReadsTheEnvironmentOnce) {
  ASSERT_EQ(setenv(kPermissionVariable, "not-determined", 1), 0);
  const std::unique_ptr<CaptureBackend> backend = make_mock_capture_backend();
  ASSERT_EQ(setenv(kPermissionVariable, "denied", 1), 0);
  EXPECT_EQ(backend->name(), "mock");
  EXPECT_EQ(backend->permission_status(), PermissionStatus::NotDetermined);
  EXPECT_EQ(read_mock_settings_from_environment().permission, PermissionStatus::Denied);
  // Clears the variable so that later tests in this process see it unset.
  unsetenv(kPermissionVariable);
}

// ---------------------------------------------------------------------------------------------
// The mock picture

struct Rect {
  std::uint32_t x_first, x_last, y_first, y_last;  // inclusive
  Pixel colour;
  bool contains(std::uint32_t x, std::uint32_t y) const {
    return x >= x_first && x <= x_last && y >= y_first && y <= y_last;
  }
};

// The layers of a 1920 × 1080 display frame at their known coordinates, in painting order.
std::vector<Rect> reference_layers(std::uint32_t n, std::uint32_t bar_first, bool window_visible) {
  // Coordinates are the fractions LayerPainter uses, truncated, for 1920 × 1080 with exclusive
  // right and bottom ends made inclusive: the top bar ends at 0.06 × 1080 = 64.8, so at row 63;
  // the left panel runs from 0.03 × 1920 = 57.6 to 0.27 × 1920 = 518.4, so columns 57 to 517; the
  // bar spans 0.4 × 1080 = 432 to 0.9 × 1080 = 972, so rows 432 to 971.
  std::vector<Rect> layers = {
      {0, 1919, 0, 63, kChrome},
      {57, 517, 108, 1025, kPanel},
      {576, 1861, 108, 323, kPanel},
      {576, 1861, 367, 1025, kPanel},
      {bar_first, bar_first + 95, 432, 971, kBar},
  };
  // Sixteen 16-pixel counter cells start at x = 16 and y = 16; cell j shows bit 15 − j, so the
  // most significant bit is on the left.
  for (std::uint32_t j = 0; j < 16; ++j) {
    const bool bit = ((n >> (15 - j)) & 1u) != 0;
    layers.push_back({16 * (j + 1), 16 * (j + 1) + 15, 16, 31, bit ? kWhite : kBlack});
  }
  // The window-visible rectangle spans 0.55 × 1920 = 1056 to 0.9 × 1920 = 1728, exclusive, and it
  // is pushed last because it is painted over everything else.
  if (window_visible) layers.push_back({1056, 1727, 486, 917, kMagenta});
  return layers;
}

TEST(MockPictureTest, DisplayFrameMatchesTheReferenceLayout) {
  constexpr std::uint32_t kW = 1920, kH = 1080;
  // The bar's left edge sits at (0.3 + (n mod fps) / fps × 0.62) × width: n = 15 at 30 fps gives
  // 0.3 + 0.5 × 0.62 = 0.61, and 0.61 × 1920 = 1171.2 truncates to 1171; n = 45 wraps to the same
  // position while the counter shows 45.
  const struct {
    std::uint32_t n;
    std::uint32_t bar_first;
    bool window_visible;
  } cases[] = {
      {0, 576, false}, {15, 1171, true}, {30 + 15, 1171, false},  // the bar repeats every second; the counter does not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("n = " + std::to_string(c.n));
    ByteBuffer picture = draw(kW, kH, SourceKind::Display, c.n, 30);
    ASSERT_EQ(picture.size(), std::size_t{kW} * kH * 4);
    // The window-visible rectangle is a separate step drawn over the finished picture.
    if (c.window_visible) draw_window_visible_rect(picture, kW, kH);

    // Spot checks of the display gradient: at row 539, t = 539 / 1080 ≈ 0.499, so blue is 58 − 30
    // × 0.499 ≈ 43.03, truncated to 43; at the last row, t ≈ 0.999 gives 28, 25 and 22.
    EXPECT_EQ(pixel_at(picture, kW, 0, 539), (Pixel{43, 36, 32, 255}));
    EXPECT_EQ(pixel_at(picture, kW, 0, 1079), (Pixel{28, 25, 22, 255}));

    // Outside every layer a row shows its backdrop colour, which column 0 carries below the top
    // bar: a shade that darkens downwards and never equals the top bar's colour.
    const std::vector<Rect> layers = reference_layers(c.n, c.bar_first, c.window_visible);
    // Every mismatch is counted but only the first is reported, so a broken layer yields one
    // readable failure instead of one per pixel.
    std::size_t mismatches = 0;
    for (std::uint32_t y = 0; y < kH; ++y) {
      const Pixel backdrop = pixel_at(picture, kW, 0, y);
      if (y >= 64) {
        ASSERT_NE(backdrop, kChrome) << "row " << y;
      }
      // Starts at row 65 so that both compared pixels are backdrop rows below the top bar.
      if (y >= 65) {
        const Pixel above = pixel_at(picture, kW, 0, y - 1);
        for (int channel = 0; channel < 3; ++channel) ASSERT_LE(backdrop[channel], above[channel]) << "row " << y;
      }
      for (std::uint32_t x = 0; x < kW; ++x) {
        Pixel expected = backdrop;
        for (const Rect& layer : layers) {
          // Later layers overwrite earlier ones, which is why reference_layers has to return them
          // in painting order.
          if (layer.contains(x, y)) expected = layer.colour;
        }
        const Pixel actual = pixel_at(picture, kW, x, y);
        if (actual != expected && mismatches++ == 0) {
          ADD_FAILURE() << "first mismatch at (" << x << ", " << y << "): got " << int(actual[0]) << ","
                        << int(actual[1]) << "," << int(actual[2]) << "," << int(actual[3]);
        }
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

// The cell side is width / 120 when that is at least 5, and 4 otherwise: 1920 gives 16, 600 gives
// 5, and 320 gives 2 and so falls back to 4. Cell j covers [cell × (j + 1), cell × (j + 2)) by
// [cell, 2 × cell), and n = 65536 + 5 shows that bits above 15 are dropped.
TEST(MockPictureTest, CounterCellsSpellTheLow16BitsOfTheFrameNumber) {
  const struct {
    std::uint32_t width, height, n;
    std::uint32_t cell;  // cell side in pixels
    const char* bits;    // most significant first
  } cases[] = {
      {1920, 1080, 1, 16, "0000000000000001"},         {1920, 1080, 0xA001, 16, "1010000000000001"},
      {1920, 1080, 65536 + 5, 16, "0000000000000101"}, {1920, 1080, 0xFFFFFFFF, 16, "1111111111111111"},
      {600, 400, 0x8000, 5, "1000000000000000"},       {320, 200, 0x0180, 4, "0000000110000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " wide, n = " + std::to_string(c.n));
    const ByteBuffer picture = draw(c.width, c.height, SourceKind::Display, c.n, 30);
    ASSERT_EQ(picture.size(), std::size_t{c.width} * c.height * 4);
    // The pixel just left of the first cell lies in the top bar at every size here: for 320 × 200,
    // row 4 is above 0.06 × 200 = 12.
    EXPECT_EQ(pixel_at(picture, c.width, c.cell - 1, c.cell), kChrome) << "left of the first cell";
    for (std::uint32_t j = 0; j < 16; ++j) {
      const Pixel expected = c.bits[j] == '1' ? kWhite : kBlack;
      const std::uint32_t x0 = c.cell * (j + 1);
      // The top-left and bottom-right corners of each cell are checked, so an off-by-one in either
      // direction shows.
      EXPECT_EQ(pixel_at(picture, c.width, x0, c.cell), expected) << "cell " << j << " top left";
      EXPECT_EQ(pixel_at(picture, c.width, x0 + c.cell - 1, 2 * c.cell - 1), expected) << "cell " << j;
    }
  }
}

TEST(MockPictureTest, WindowPictureHasAFlatBackdrop) {
  // Window sources have a flat kChrome backdrop; at frame 0 the bar starts at 0.3 × 1280 = 384 and
  // row 0.4 × 800 = 320, while column 383 is left of the right panels, which also start at 384.
  const ByteBuffer picture = draw(1280, 800, SourceKind::Window, 0, 30);
  ASSERT_EQ(picture.size(), std::size_t{1280} * 800 * 4);
  for (std::uint32_t y = 0; y < 800; ++y) {
    ASSERT_EQ(pixel_at(picture, 1280, 0, y), kChrome) << "row " << y;
  }
  EXPECT_EQ(pixel_at(picture, 1280, 384, 320), kBar);     // the bar's top left at frame 0
  EXPECT_EQ(pixel_at(picture, 1280, 384, 319), kPanel);   // the right lower panel above it
  EXPECT_EQ(pixel_at(picture, 1280, 383, 320), kChrome);  // and the backdrop to its left
}

// The picture painted the plain way, layer over layer, pixel by pixel: the bytes the composed
// picture must reproduce exactly.
class LayerPainter {
 public:
  // bytes_ starts zero-filled, and the backdrop pass of paint writes every pixel before any layer.
  LayerPainter(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), bytes_(std::size_t{width} * height * 4) {}

  // Paints the backdrop row by row, then the top bar, three panels, the moving bar, sixteen
  // counter cells and, when asked, the window rectangle; each rect covers [x0, x1) × [y0, y1), and
  // the exact float arithmetic here is what the composed picture must reproduce.
  void paint(SourceKind kind, std::uint32_t n, std::uint32_t fps, bool window_visible) {
    for (std::uint32_t y = 0; y < height_; ++y) {
      Pixel shade = kChrome;
      if (kind == SourceKind::Display) {
        // Display backdrops darken downwards: each channel is offset + slope × y / height,
        // truncated, so blue falls from 58 at the top towards 28 at the bottom.
        const float t = static_cast<float>(y) / static_cast<float>(height_);
        shade = {channel(t, -30.0f, 58.0f), channel(t, -22.0f, 47.0f), channel(t, -20.0f, 42.0f), 255};
      }
      rect(0, width_, y, y + 1, shade);
    }
    const std::uint32_t w = width_;
    const std::uint32_t h = height_;
    rect(0, w, 0, part(h, 0.06f), kChrome);
    rect(part(w, 0.03f), part(w, 0.27f), part(h, 0.1f), part(h, 0.95f), kPanel);
    rect(part(w, 0.3f), part(w, 0.97f), part(h, 0.1f), part(h, 0.3f), kPanel);
    rect(part(w, 0.3f), part(w, 0.97f), part(h, 0.34f), part(h, 0.95f), kPanel);
    // An fps of 0 is treated as 1 so the modulo and the division are defined; with a rate of 1 the
    // bar stays at its starting position.
    const std::uint32_t rate = std::max<std::uint32_t>(fps, 1);
    const float p = (static_cast<float>(n % rate) / static_cast<float>(rate)) * 0.62f;
    // The right edge is computed from (p + 0.35) rather than as the left edge plus a width, so the
    // bar's width in pixels follows float rounding of both edges.
    rect(sat((0.3f + p) * static_cast<float>(w)), sat((p + 0.35f) * static_cast<float>(w)), part(h, 0.4f),
         part(h, 0.9f), kBar);
    // The counter cell side in pixels: 1920 gives 16, 641 gives 5, and 321 gives 2, which falls
    // back to 4.
    const std::uint32_t cell = w / 120 >= 5 ? w / 120 : 4;
    for (std::uint32_t j = 0; j < 16; ++j) {
      rect(cell * (j + 1), cell * (j + 2), cell, 2 * cell, ((n >> (15 - j)) & 1u) != 0 ? kWhite : kBlack);
    }
    if (window_visible) rect(part(w, 0.55f), part(w, 0.9f), part(h, 0.45f), part(h, 0.85f), kMagenta);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  // Saturating float to uint32 conversion: NaN and non-positive values give 0, values at or above
  // 2^32 give UINT32_MAX, so the cast only sees values in range.
  static std::uint32_t sat(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<std::uint32_t>(value);
  }
  static std::uint32_t part(std::uint32_t length, float fraction) { return sat(static_cast<float>(length) * fraction); }
  static std::uint8_t channel(float t, float slope, float offset) {
    // volatile makes the product a separate rounded float, so the compiler cannot fuse the
    // multiply and add, which could change a truncated channel value by one.
    const volatile float product = t * slope;
    const float sum = product + offset;
    // The value is clamped before narrowing, so anything below 0 or above 255 saturates instead of
    // wrapping.
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(sum), 0, 255));
  }

  // Clips the right and bottom edges to the picture, so layers reaching past it, such as counter
  // cells on a 1 × 1 picture, write nothing outside bytes_; when x0 ≥ x1 or y0 ≥ y1 nothing is
  // drawn.
  void rect(std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, const Pixel& colour) {
    for (std::uint32_t y = y0; y < std::min(y1, height_); ++y) {
      for (std::uint32_t x = x0; x < std::min(x1, width_); ++x) {
        std::memcpy(&bytes_[(std::size_t{y} * width_ + x) * 4], colour.data(), 4);
      }
    }
  }

  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> bytes_;
};

// Composing rows from their spans must give the layer painter's bytes for every size (tiny, odd,
// counter cells of 4 and 5 pixels, the stream sizes), both kinds, bar positions across the second
// and counter values, with the window-visible rectangle drawn afterwards or in the same pass.
TEST(MockPictureTest, ComposedPictureEqualsLayerPainting) {
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1, 1}, {2, 2}, {7, 3}, {3, 7}, {120, 5}, {321, 199}, {600, 400}, {641, 361}, {1280, 800}, {1920, 1080}};
  // 0xFFFFFFFF at 120 fps checks that the high counter bits are dropped, with the bar at
  // 4294967295 mod 120 = 15; fps 1 holds the bar at its start, and 59 at 60 fps is its last
  // position before it wraps.
  const struct { std::uint32_t n, fps; } frames[] = {{0, 30}, {15, 30}, {59, 60}, {0xA001, 1}, {0xFFFFFFFF, 120}};
  for (const auto& size : sizes) {
    for (SourceKind kind : {SourceKind::Display, SourceKind::Window}) {
      for (const auto& frame : frames) {
        for (bool window_visible : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << size.width << "x" << size.height << (kind == SourceKind::Window ? " window" : " display")
                       << ", n " << frame.n << " at " << frame.fps << " fps"
                       << (window_visible ? ", window visible" : ""));
          LayerPainter reference(size.width, size.height);
          reference.paint(kind, frame.n, frame.fps, window_visible);

          // First route: compose the picture, then draw the rectangle onto it as a separate step.
          ByteBuffer drawn = draw(size.width, size.height, kind, frame.n, frame.fps);
          if (window_visible) draw_window_visible_rect(drawn, size.width, size.height);
          ASSERT_EQ(drawn.size(), reference.bytes().size());
          EXPECT_EQ(std::memcmp(drawn.data(), reference.bytes().data(), drawn.size()), 0) << "drawn, then rectangle";

          // Filled with 0xEE beforehand, so a byte that paint_mock_picture leaves unwritten cannot
          // match the reference.
          std::vector<std::uint8_t> painted(reference.bytes().size(), 0xEE);
          // Second route: paint into memory the caller owns, in one pass with the rectangle
          // included.
          paint_mock_picture(painted.data(), size.width, size.height, kind, frame.n, frame.fps, window_visible);
          EXPECT_EQ(painted, reference.bytes()) << "one pass";
        }
      }
    }
  }
}

// The NV12 picture, composed and converted a pair of rows at a time and copied where a pair repeats
// the one above, is the BGRA picture converted whole: odd sides (a last single row or column), both
// kinds, with and without the window-visible rectangle.
TEST(MockPictureTest, Nv12PictureIsTheConvertedBgraPicture) {
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1, 1}, {7, 3}, {64, 16}, {321, 199}, {640, 360}, {1920, 1080}};
  for (const auto& size : sizes) {
    for (SourceKind kind : {SourceKind::Display, SourceKind::Window}) {
      for (std::uint32_t n : {0u, 45u}) {
        for (bool window_visible : {false, true}) {
          SCOPED_TRACE(testing::Message()
                       << size.width << "x" << size.height << (kind == SourceKind::Window ? " window" : " display")
                       << ", n " << n << (window_visible ? ", window visible" : ""));
          ByteBuffer bgra = draw(size.width, size.height, kind, n, 30);
          if (window_visible) draw_window_visible_rect(bgra, size.width, size.height);
          // The expected bytes are the whole BGRA picture converted at once, so the row-pair
          // conversion and the copying of repeated row pairs must give exactly the same bytes.
          const std::optional<ByteBuffer> expected = bgra_to_nv12(bgra.data(), bgra.size(), size.width, size.height);
          const std::optional<ByteBuffer> nv12 =
              draw_mock_picture_nv12(size.width, size.height, kind, n, 30, window_visible);
          ASSERT_TRUE(expected.has_value());
          ASSERT_TRUE(nv12.has_value());
          ASSERT_EQ(nv12->size(), expected->size());
          EXPECT_EQ(std::memcmp(nv12->data(), expected->data(), nv12->size()), 0);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The tone

TEST(MockToneTest, FirstSamplesAndPhaseAcrossChunks) {
  // Each chunk holds 960 interleaved stereo floats, 480 frames, which at 48 kHz is 10 ms.
  const std::vector<float> first = tone_chunk_samples(0);
  const std::vector<float> second = tone_chunk_samples(1);
  ASSERT_EQ(first.size(), 960u);
  ASSERT_EQ(second.size(), 960u);
  // Left-channel samples of 0.25 × sin(2π × 330 × i / 48000): i = 1 gives 0.25 × sin(0.0431969) ≈
  // 0.0107959.
  const float expected_start[] = {0.0f, 0.0107959f, 0.0215716f, 0.0323071f};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(first[2 * i], expected_start[i], 1e-6) << "frame " << i;
  }
  for (std::size_t i = 0; i < 960; i += 2) {
    // Left and right are equal in every frame.
    ASSERT_EQ(first[i], first[i + 1]) << "frame " << i / 2;
    ASSERT_EQ(second[i], second[i + 1]) << "frame " << i / 2;
  }
  // Frame 480 is 10 ms in: 0.25 × sin(2π × 330 × 0.01).
  EXPECT_NEAR(second[0], 0.2377641f, 1e-5);
  // Chunk 100 starts at frame 48000, exactly one second in, after 330 whole periods; the tolerance
  // allows for float phase error.
  EXPECT_NEAR(tone_chunk_samples(100)[0], 0.0f, 1e-4);  // a whole number of periods after 1 s
}

TEST(MockToneTest, ChunksAreTenMillisecondsApart) {
  // A chunk's timestamp is start + k × 10000 µs; chunk 360000 is one hour in, 3.6 × 10^9 µs, which
  // a double holds exactly.
  EXPECT_EQ(tone_chunk_timestamp(0, 5000.5), 5000.5);
  EXPECT_EQ(tone_chunk_timestamp(1, 5000.5), 15000.5);
  EXPECT_EQ(tone_chunk_timestamp(360000, 0.0), 3'600'000'000.0);
}

// ---------------------------------------------------------------------------------------------
// The backend

template <typename SinkInterface, typename Event>
class RecordingSink final : public SinkInterface {
 public:
  // Keeps at most `keep` events so that a fast stream cannot pile up memory.
  explicit RecordingSink(std::size_t keep = 64) : keep_(keep) {}

  // Every delivery is counted even when the event is not kept, so wait_for keeps seeing progress
  // after the buffer is full.
  void deliver(Event event) override {
    std::lock_guard lock(mutex_);
    if (events_.size() < keep_) events_.push_back(std::move(event));
    ++delivered_;
    changed_.notify_all();
  }

  // Returns false after 20 s without count deliveries; the predicate also covers deliveries made
  // before the call and spurious wakeups.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 20s, [&] { return delivered_ >= count; });
  }

  // Moves the kept events out; the tests call it after stopping the session so that none arrive
  // meanwhile.
  std::vector<Event> take() {
    std::lock_guard lock(mutex_);
    return std::move(events_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  // Counts every delivery, while events_ holds at most keep_ of them.
  std::size_t delivered_ = 0;
  std::size_t keep_;
};

using ScreenRecorder = RecordingSink<ScreenEventSink, ScreenEvent>;
using AudioRecorder = RecordingSink<AudioEventSink, AudioEvent>;

// Builds settings directly, without the environment; latency_from_ms converts milliseconds into
// the seconds-and-nanoseconds form.
MockSettings settings_with(PermissionStatus permission = PermissionStatus::Granted,
                           std::optional<std::uint64_t> lose_after_ms = std::nullopt, std::uint64_t latency_ms = 0) {
  MockSettings settings;
  settings.permission = permission;
  settings.lose_after_ms = lose_after_ms;
  settings.latency = latency_from_ms(latency_ms);
  return settings;
}

// A limit of 0 leaves that dimension unlimited, as the stream-size cases show.
ScreenOptions options_with(std::uint32_t fps, std::uint32_t max_width = 0, std::uint32_t max_height = 0,
                           PixelFormat format = PixelFormat::Bgra) {
  ScreenOptions options;
  options.fps = fps;
  options.max_width = max_width;
  options.max_height = max_height;
  options.format = format;
  return options;
}

TEST(MockBackendTest, ListsTheFourSourcesInOrder) {
  MockCaptureBackend backend(settings_with());
  EXPECT_EQ(backend.name(), "mock");
  auto listed = backend.list_sources();
  ASSERT_TRUE(listed.ok());
  // Each source is listed as id, name, kind, x, y, width, height, scale, primary.
  const std::vector<Source> expected = {
      {"mock-display-1", "Built-in display", SourceKind::Display, 0, 0, 1920, 1080, 1.0, true},
      {"mock-display-2", "Studio display", SourceKind::Display, 1920, 0, 1920, 1080, 2.0, false},
      {"mock-window-1", "Figma", SourceKind::Window, 160, 120, 1280, 800, 1.0, false},
      {"mock-window-2", "Terminal", SourceKind::Window, 400, 300, 960, 600, 1.0, false},
  };
  // Compares through std::tie so Source needs no equality operator of its own.
  const auto fields = [](const Source& s) {
    return std::tie(s.id, s.name, s.kind, s.x, s.y, s.width, s.height, s.scale, s.primary);
  };
  ASSERT_EQ(listed.value().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(fields(listed.value()[i]) == fields(expected[i])) << "source " << i;
  }
}

TEST(MockBackendTest, PermissionAnswersAreTheConfiguredByte) {
  // The permission is fixed when the backend is made: request_permission returns it and leaves it
  // unchanged.
  for (const auto permission : {PermissionStatus::Granted, PermissionStatus::Denied, PermissionStatus::NotDetermined}) {
    MockCaptureBackend backend(settings_with(permission));
    EXPECT_EQ(backend.permission_status(), permission);
    EXPECT_EQ(backend.request_permission(), permission);
    EXPECT_EQ(backend.permission_status(), permission) << "requesting changes nothing";
  }
}

bool shows_window_rect(const Frame& frame) {
  // A point well inside the rectangle at any frame size.
  const auto x = static_cast<std::uint32_t>(frame.width * 0.7);
  const auto y = static_cast<std::uint32_t>(frame.height * 0.65);
  return pixel_at(frame.pixels, frame.width, x, y) == kMagenta;
}

TEST(MockBackendTest, WindowVisibleFlagFollowsExcludeAndInclude) {
  MockCaptureBackend backend(settings_with());
  // Ids are compared in full 64 bits, so excluding kHigh5 has to leave window 5 included.
  constexpr std::uint64_t kHigh5 = (std::uint64_t{1} << 32) + 5;  // differs from 5 only above bit 31
  enum class Action { Exclude, Include, Nothing };
  const struct {
    Action action;
    std::uint64_t id;
    bool visible;
  } steps[] = {
      {Action::Nothing, 0, false}, {Action::Exclude, 5, false}, {Action::Include, 5, true},
      {Action::Exclude, 5, false}, {Action::Include, 5, true},  {Action::Exclude, kHigh5, true},
      {Action::Exclude, 5, false}, {Action::Include, 7, true},  {Action::Exclude, 7, false},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const auto& step = steps[i];
    if (step.action == Action::Exclude) backend.exclude_window(step.id);
    if (step.action == Action::Include) backend.include_window(step.id);
    for (const char* id : {"mock-display-1", "mock-display-2", "mock-window-1"}) {
      auto thumbnail = backend.thumbnail(id, 320, 0);
      ASSERT_TRUE(thumbnail.ok()) << id;
      const bool is_window = std::string(id).starts_with("mock-window");
      // Window sources are expected to show no rectangle, whatever the flag.
      EXPECT_EQ(shows_window_rect(thumbnail.value()), step.visible && !is_window) << id;
    }
  }
}

// Asking for 0 × 0 gives point size: display-2 comes back 1920 × 1080, its 2.0 scale unapplied, as
// frame 0 in BGRA stamped with the clock during the call.
TEST(MockBackendTest, ThumbnailIsFrameZeroAtPointSize) {
  MockCaptureBackend backend(settings_with());
  const double before = clock::now_us();
  auto thumbnail = backend.thumbnail("mock-display-2", 0, 0);
  const double after = clock::now_us();
  ASSERT_TRUE(thumbnail.ok());
  const Frame& frame = thumbnail.value();
  EXPECT_EQ(frame.width, 1920u);
  EXPECT_EQ(frame.height, 1080u);
  EXPECT_EQ(frame.sequence, 0u);
  EXPECT_EQ(frame.format, PixelFormat::Bgra);
  EXPECT_GE(frame.timestamp_us, before);
  EXPECT_LE(frame.timestamp_us, after);
  const ByteBuffer expected = draw(1920, 1080, SourceKind::Display, 0, 30);
  ASSERT_EQ(frame.pixels.size(), expected.size());
  EXPECT_EQ(std::memcmp(frame.pixels.data(), expected.data(), expected.size()), 0);
}

// Ids are matched exactly, so a difference in case is SourceNotFound; denied and not-determined
// permission both refuse the start with PermissionDenied.
TEST(MockBackendTest, FailuresCarryTheirCodeAndMessage) {
  const struct {
    PermissionStatus permission;
    const char* id;
    ErrorCode code;
    const char* message;
  } cases[] = {
      {PermissionStatus::Granted, "mock-display-3", ErrorCode::SourceNotFound,
       "There is no display or window called mock-display-3."},
      {PermissionStatus::Granted, "Mock-Display-1", ErrorCode::SourceNotFound,
       "There is no display or window called Mock-Display-1."},
      {PermissionStatus::Denied, "mock-display-1", ErrorCode::PermissionDenied, "Screen recording is not allowed."},
      {PermissionStatus::NotDetermined, "mock-window-1", ErrorCode::PermissionDenied,
       "Screen recording is not allowed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MockCaptureBackend backend(settings_with(c.permission));
    auto sink = std::make_shared<ScreenRecorder>();
    auto started = backend.start_screen(c.id, options_with(30, 320), sink);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().code, c.code);
    EXPECT_EQ(started.error().message, c.message);
    // A use count of 1 shows the backend kept no copy of the sink after refusing.
    EXPECT_EQ(sink.use_count(), 1) << "a failed start keeps nothing of the sink";
    if (c.code == ErrorCode::SourceNotFound) {
      auto thumbnail = backend.thumbnail(c.id, 0, 0);
      ASSERT_FALSE(thumbnail.ok());
      EXPECT_EQ(thumbnail.error().code, c.code);
      EXPECT_EQ(thumbnail.error().message, c.message);
    } else {
      // Audio needs no permission.
      auto audio_sink = std::make_shared<AudioRecorder>();
      auto audio = backend.start_system_audio(audio_sink);
      ASSERT_TRUE(audio.ok());
      // Waiting for one chunk shows the audio session really started before it is stopped.
      EXPECT_TRUE(audio_sink->wait_for(1));
      audio.value()->stop();
    }
  }
}

// Frame sizes, and the window rectangle only on displays.
TEST(MockBackendTest, StreamFramesFollowSourceAndLimits) {
  // Limits scale the source's pixel size: display-2 is 3840 × 2160 (1920 × 1080 at scale 2), a
  // 1280 width limit gives 1280 × 720, 641 on a 1920 × 1080 display gives 640 × 360, and a 200
  // height limit on the 960 × 600 window gives 320 × 200.
  const struct {
    const char* id;
    std::uint32_t max_width, max_height;
    std::uint32_t width, height;
  } cases[] = {
      {"mock-display-2", 0, 0, 3840, 2160}, {"mock-display-2", 1280, 0, 1280, 720},
      {"mock-display-1", 641, 0, 640, 360}, {"mock-window-2", 0, 200, 320, 200},
      {"mock-window-1", 0, 0, 1280, 800},
  };
  MockCaptureBackend backend(settings_with());
  // Including a window makes display frames show the rectangle, so window frames can be checked
  // for its absence.
  backend.include_window(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Keeps one event; the recorder still counts later deliveries for wait_for.
    auto sink = std::make_shared<ScreenRecorder>(1);
    auto started = backend.start_screen(c.id, options_with(1, c.max_width, c.max_height), sink);
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(sink->wait_for(1));
    started.value()->stop();
    std::vector<ScreenEvent> events = sink->take();
    ASSERT_EQ(events.size(), 1u);
    const Frame* frame = std::get_if<Frame>(&events[0]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    EXPECT_EQ(shows_window_rect(*frame), std::string(c.id).starts_with("mock-display"));
  }
}

// Runs the schedule test for both BGRA and NV12 output.
class MockSessionTest : public ::testing::TestWithParam<PixelFormat> {};

TEST_P(MockSessionTest, FramesFollowTheScheduleAndShowTheirNumber) {
  constexpr std::uint32_t kFps = 60, kW = 320, kH = 180, kFrames = 6;
  const PixelFormat format = GetParam();
  MockCaptureBackend backend(settings_with());
  backend.include_window(9);  // display frames show the window rectangle
  auto sink = std::make_shared<ScreenRecorder>();
  const double before = clock::now_us();
  auto started = backend.start_screen("mock-display-1", options_with(kFps, kW, 0, format), sink);
  ASSERT_TRUE(started.ok());
  // Stops after at least six frames; any that arrived before the stop are checked too.
  ASSERT_TRUE(sink->wait_for(kFrames));
  const double after_first_frames = clock::now_us();
  started.value()->stop();
  // The stopped session must have let go of its share of the sink.
  EXPECT_EQ(sink.use_count(), 1) << "the stopped session released the sink";

  std::vector<ScreenEvent> events = sink->take();
  ASSERT_GE(events.size(), kFrames);
  double first_timestamp = 0;
  for (std::uint32_t n = 0; n < events.size(); ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Frame* frame = std::get_if<Frame>(&events[n]);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sequence, n);
    EXPECT_EQ(frame->width, kW);
    EXPECT_EQ(frame->height, kH);
    EXPECT_EQ(frame->format, format);
    if (n == 0) {
      first_timestamp = frame->timestamp_us;
      EXPECT_GE(first_timestamp, before);
      EXPECT_LE(first_timestamp, after_first_frames);
    }
    // Timestamps are the scheduled deadlines, not arrival times: frame n is n × 1e6 / 60 µs after
    // frame 0, so frame 3 is 50000 µs after it.
    EXPECT_NEAR(frame->timestamp_us - first_timestamp, n * 1e6 / kFps, 1e-3);

    // Frame n is drawn with frame number n, so its sequence number drives both the counter and the
    // bar.
    ByteBuffer expected = draw(kW, kH, SourceKind::Display, n, kFps);
    draw_window_visible_rect(expected, kW, kH);
    if (format == PixelFormat::Nv12) {
      std::optional<ByteBuffer> nv12 = bgra_to_nv12(expected.data(), expected.size(), kW, kH);
      ASSERT_TRUE(nv12.has_value());
      expected = std::move(*nv12);
      // NV12 uses 1.5 bytes per pixel, a full-size luma plane plus a half-height interleaved
      // chroma plane: 320 × 180 gives 86400 bytes.
      EXPECT_EQ(frame->pixels.size(), std::size_t{kW} * kH * 3 / 2);
    }
    ASSERT_EQ(frame->pixels.size(), expected.size());
    EXPECT_EQ(std::memcmp(frame->pixels.data(), expected.data(), expected.size()), 0);
  }
}

// Each instance is named after its pixel format.
INSTANTIATE_TEST_SUITE_P(Formats, MockSessionTest, ::testing::Values(PixelFormat::Bgra, PixelFormat::Nv12),
                         [](const auto& info) { return std::string(pixel_format_name(info.param)); });

// A sink with room for one frame in every `period` questions, as a busy JavaScript thread leaves.
class ThrottlingSink final : public ScreenEventSink {
 public:
  explicit ThrottlingSink(std::uint32_t period) : period_(period) {}
  // fetch_add returns the count before incrementing, so with period 4 questions 0, 4, 8 and so on
  // get true; mutable lets the const override count its calls.
  bool accepts_frame() const override { return questions_.fetch_add(1) % period_ == 0; }
  void deliver(ScreenEvent event) override {
    std::lock_guard lock(mutex_);
    // Only frame sequence numbers are recorded; other events are ignored.
    if (const Frame* frame = std::get_if<Frame>(&event)) sequences_.push_back(frame->sequence);
  }
  std::vector<std::uint32_t> sequences() {
    std::lock_guard lock(mutex_);
    return sequences_;
  }

 private:
  const std::uint32_t period_;
  mutable std::atomic<std::uint32_t> questions_{0};
  std::mutex mutex_;
  std::vector<std::uint32_t> sequences_;
};

// DrawBudget(1) has a single slot; a DrawSlot converts to true when it got a slot and gives the
// slot back when destroyed.
TEST(DrawBudgetTest, SlotsAreSharedAndAWaitEndsWithTheStopFlag) {
  DrawBudget budget(1);
  StopSignal running;
  StopSignal stop;
  auto held = std::make_unique<DrawSlot>(budget, running);
  ASSERT_TRUE(*held);
  // The only slot is taken: a second drawer waits until its session is stopped.
  std::atomic<int> outcome{-1};
  // The waiter blocks in the DrawSlot constructor and stores 1 or 0; -1 means it is still waiting.
  std::thread waiter([&] { outcome = DrawSlot(budget, stop) ? 1 : 0; });
  // The sleep gives the waiter time to reach its wait; it can only show that the slot was not
  // taken early.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(outcome.load(), -1) << "took a slot that was not free";
  // Stopping the waiter's own signal ends its wait without a slot.
  stop.request();
  waiter.join();
  EXPECT_EQ(outcome.load(), 0);
  // Once given back, the slot is there for the next drawer.
  held.reset();
  // The slot is a temporary, so it is given back as soon as it is tested.
  EXPECT_TRUE(DrawSlot(budget, running));
}

TEST(MockBackendTest, FramesTheSinkWouldDropAreNeitherDrawnNorHandedOver) {
  MockCaptureBackend backend(settings_with());
  // With one frame in four admitted, refused frames are neither drawn nor delivered, yet their
  // sequence numbers are used up, so the delivered sequences are 0, 4, 8 and so on.
  auto sink = std::make_shared<ThrottlingSink>(4);
  auto started = backend.start_screen("mock-window-2", options_with(120, 64), sink);
  ASSERT_TRUE(started.ok());
  // Polls for up to 20 s until five frames have arrived.
  for (int i = 0; i < 2000 && sink->sequences().size() < 5; ++i) std::this_thread::sleep_for(10ms);
  started.value()->stop();
  // One question per deadline: frame n is handed over only when the sink had room for it.
  const std::vector<std::uint32_t> sequences = sink->sequences();
  ASSERT_GE(sequences.size(), 5u);
  for (std::size_t i = 0; i < sequences.size(); ++i) EXPECT_EQ(sequences[i], 4 * i);
}

TEST(MockBackendTest, LosingTheSourceEndsTheSessionWithAnError) {
  // A loss after 0 ms comes before any frame; a loss after 200 ms at 10 fps leaves the deadlines
  // at 0 and 100 ms, so at most two frames.
  const struct {
    std::uint64_t lose_after_ms;
    std::uint32_t fps;
    const char* id;
    std::size_t max_frames;  // frames whose deadline falls before the loss
    const char* message;
  } cases[] = {
      {0, 30, "mock-display-1", 0, "Built-in display was disconnected."},
      {200, 10, "mock-window-2", 2, "Terminal was disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    MockCaptureBackend backend(settings_with(PermissionStatus::Granted, c.lose_after_ms));
    auto sink = std::make_shared<ScreenRecorder>();
    auto started = backend.start_screen(c.id, options_with(c.fps, 320), sink);
    ASSERT_TRUE(started.ok());
    // The error is the last event; wait for it by waiting for the thread to let go of the sink.
    for (int i = 0; i < 2000 && sink.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(sink.use_count(), 1) << "the thread ended and released the sink";
    started.value()->stop();
    std::vector<ScreenEvent> events = sink->take();
    ASSERT_FALSE(events.empty());
    // At most max_frames frames, then the error.
    ASSERT_LE(events.size(), c.max_frames + 1);
    for (std::size_t n = 0; n + 1 < events.size(); ++n) {
      const Frame* frame = std::get_if<Frame>(&events[n]);
      ASSERT_NE(frame, nullptr) << "event " << n;
      EXPECT_EQ(frame->sequence, n);
    }
    // The final event must be SourceLost with a message naming the source's display name.
    const CodedError* error = std::get_if<CodedError>(&events.back());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, ErrorCode::SourceLost);
    EXPECT_EQ(error->message, c.message);
  }
}

// Chunk k must carry tone_chunk_samples(k), stamped k × 10 ms after the first chunk.
TEST(MockBackendTest, AudioChunksCarryTheToneEveryTenMilliseconds) {
  MockCaptureBackend backend(settings_with());
  auto sink = std::make_shared<AudioRecorder>();
  auto started = backend.start_system_audio(sink);
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(sink->wait_for(3));
  started.value()->stop();
  EXPECT_EQ(sink.use_count(), 1) << "the stopped session released the sink";

  std::vector<AudioEvent> events = sink->take();
  ASSERT_GE(events.size(), 3u);
  const double first_timestamp = std::get<AudioChunk>(events[0]).timestamp_us;
  for (std::size_t k = 0; k < events.size(); ++k) {
    SCOPED_TRACE("chunk " + std::to_string(k));
    const AudioChunk* chunk = std::get_if<AudioChunk>(&events[k]);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->sample_rate, 48000u);
    EXPECT_EQ(chunk->channels, 2u);
    EXPECT_EQ(chunk->samples, tone_chunk_samples(k));
    EXPECT_NEAR(chunk->timestamp_us - first_timestamp, 10000.0 * k, 1e-3);
  }
}

// With 50 ms latency, listing and starting wait once, a thumbnail waits twice, stopping a screen
// session waits once, and an unknown id is reported only after the wait.
TEST(MockBackendTest, SlowOperationsWaitTheLatency) {
  constexpr auto kLatency = 50ms;
  MockCaptureBackend backend(settings_with(PermissionStatus::Granted, std::nullopt, 50));
  const auto elapsed_since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
  };

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(backend.list_sources().ok());
  EXPECT_GE(elapsed_since(start), kLatency) << "list";

  start = std::chrono::steady_clock::now();
  ASSERT_TRUE(backend.thumbnail("mock-window-2", 64, 0).ok());
  EXPECT_GE(elapsed_since(start), 2 * kLatency) << "thumbnail waits twice";

  start = std::chrono::steady_clock::now();
  auto missing = backend.start_screen("nope", options_with(30), std::make_shared<ScreenRecorder>());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ErrorCode::SourceNotFound);
  EXPECT_GE(elapsed_since(start), kLatency) << "the id is resolved after the wait";

  auto sink = std::make_shared<ScreenRecorder>(1);
  auto started = backend.start_screen("mock-window-2", options_with(30, 64), sink);
  ASSERT_TRUE(started.ok());
  start = std::chrono::steady_clock::now();
  // Only the stop is timed; the start has already returned.
  started.value()->stop();
  EXPECT_GE(elapsed_since(start), kLatency) << "screen stop";
}

TEST(MockBackendTest, ReleasingARunningSessionEndsItsThread) {
  MockCaptureBackend backend(settings_with());
  auto screen_sink = std::make_shared<ScreenRecorder>(1);
  auto audio_sink = std::make_shared<AudioRecorder>(1);
  {
    // The session handles go out of scope at the closing brace without stop(), and destroying them
    // has to end the threads.
    auto screen = backend.start_screen("mock-display-1", options_with(120, 64), screen_sink);
    auto audio = backend.start_system_audio(audio_sink);
    ASSERT_TRUE(screen.ok() && audio.ok());
    ASSERT_TRUE(screen_sink->wait_for(1));
    ASSERT_TRUE(audio_sink->wait_for(1));
  }
  // Joined threads have dropped their shares of the sinks and deliver nothing more.
  EXPECT_EQ(screen_sink.use_count(), 1);
  EXPECT_EQ(audio_sink.use_count(), 1);
}

}  // namespace
}  // namespace tessorin::capture::mock
