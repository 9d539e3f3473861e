// The parts of the x11 backend that need no X server: source ids, the cover-up geometry and the
// picture operations the stream composes frames with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/frame_composer.hpp"
#include "backends/linux/picture_ops.hpp"
#include "backends/linux/picture_scaler.hpp"
#include "backends/linux/x11/source_ids.hpp"
#include "backends/linux/x11/window_cover.hpp"
#include "backends/linux/x11/window_names.hpp"
#include "pixels.hpp"

namespace tessorin::capture::linux_backend::x11 {
namespace {

// The window ids 4294967295 and 4294967296 sit on either side of the 32-bit limit. A leading plus
// is accepted, while an empty number, a lone plus, a minus, trailing space, hex digits and any
// other or differently cased prefix give nullopt.
TEST(X11SourceIds, ParseAsStrictlyAsTheMacOnes) {
  struct Case {
    const char* id;
    std::optional<SourceIdNumber> parsed;
  };
  const Case cases[] = {
      {"x11-display-0", SourceIdNumber{SourceIdKind::Display, 0}},
      {"x11-display-+356", SourceIdNumber{SourceIdKind::Display, 356}},
      {"x11-window-4194304", SourceIdNumber{SourceIdKind::Window, 4194304}},
      {"x11-window-4294967295", SourceIdNumber{SourceIdKind::Window, 4294967295u}},
      {"x11-window-4294967296", std::nullopt},
      {"x11-display-", std::nullopt},
      {"x11-display-+", std::nullopt},
      {"x11-display--1", std::nullopt},
      {"x11-display-1 ", std::nullopt},
      {"x11-window-0x10", std::nullopt},
      {"X11-display-1", std::nullopt},
      {"sck-display-1", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_source_id(c.id), c.parsed) << c.id;
  // Formatting writes no plus sign, so "x11-display-+356" parses to the same id that prints as
  // "x11-display-356".
  EXPECT_EQ(display_source_id(356), "x11-display-356");
  EXPECT_EQ(window_source_id(4194304), "x11-window-4194304");
}

// Each expected replacement "\xef\xbf\xbd" is the UTF-8 form of U+FFFD, the Unicode replacement
// character.
TEST(X11WindowNames, DecodedByTypeCleanedAndCutBetweenCharacters) {
  struct Case {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    std::size_t max_bytes;
    std::string expected;
  };
  // Literals are split after hex escapes because an escape such as \x1b followed by c would
  // otherwise be read as one longer escape. The NUL case passes an explicit length of 9 so the
  // embedded zero is kept. An invalid sequence gives one replacement per byte, as the overlong and
  // cut-short cases show. The cut cases never split a character: with a limit of 3, "ab" plus a
  // two-byte é keeps only "ab". Three Latin-1 é become six UTF-8 bytes, and a 5-byte limit keeps
  // two of them.
  const Case cases[] = {
      {"Latin-1 becomes UTF-8", "caf\xe9 cr\xe8me", TextEncoding::Latin1, 64, "caf\xc3\xa9 cr\xc3\xa8me"},
      {"UTF-8 stays", "caf\xc3\xa9", TextEncoding::Utf8, 64, "caf\xc3\xa9"},
      {"NUL, ESC, DEL and C1",
       std::string("a\0b\x1b"
                   "c\x7f"
                   "d\xc2\x85",
                   9),
       TextEncoding::Utf8, 64,
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd"
       "d\xef\xbf\xbd"},
      {"Latin-1 C1 too",
       "a\x9b"
       "b",
       TextEncoding::Latin1, 64,
       "a\xef\xbf\xbd"
       "b"},
      {"bidirectional override and isolate",
       "a\xe2\x80\xae"
       "b\xe2\x81\xa6",
       TextEncoding::Utf8, 64,
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"a lone continuation byte", "o\x80k", TextEncoding::Utf8, 64, "o\xef\xbf\xbdk"},
      {"an overlong slash", "\xc0\xaf", TextEncoding::Utf8, 64, "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a sequence cut short at the end", "ab\xe6\x97", TextEncoding::Utf8, 64, "ab\xef\xbf\xbd\xef\xbf\xbd"},
      {"cut before a two-byte character", "ab\xc3\xa9", TextEncoding::Utf8, 3, "ab"},
      {"cut after it",
       "ab\xc3\xa9"
       "c",
       TextEncoding::Utf8, 4, "ab\xc3\xa9"},
      {"cut counts bytes after decoding", "\xe9\xe9\xe9", TextEncoding::Latin1, 5, "\xc3\xa9\xc3\xa9"},
  };
  // Each case is named by its what text, so a failure points to the rule that broke.
  for (const Case& c : cases) EXPECT_EQ(name_text(c.bytes, c.encoding, c.max_bytes), c.expected) << c.what;
}

// Pixels covered by a set of rectangles, to compare regions whatever their split.
std::vector<bool> paint(const std::vector<Rect>& rects, int width, int height) {
  // Callers must keep every rectangle inside the width × height grid, because indexes are not
  // checked.
  std::vector<bool> covered(static_cast<std::size_t>(width * height));
  for (const Rect& r : rects) {
    // The sides are cast so the loop bound is computed in int, the same type as the coordinate.
    for (int y = r.y; y < r.y + static_cast<int>(r.height); y++) {
      for (int x = r.x; x < r.x + static_cast<int>(r.width); x++) {
        // A pixel marked twice fails the test, so the pieces subtract_all returns must not
        // overlap.
        EXPECT_FALSE(covered[static_cast<std::size_t>(y * width + x)]) << "pieces overlap at " << x << "," << y;
        covered[static_cast<std::size_t>(y * width + x)] = true;
      }
    }
  }
  return covered;
}

// The expected grid is built pixel by pixel, and coverage grids are compared, so any split of the
// visible region into rectangles passes.
TEST(X11WindowCover, VisiblePartIsTheWindowLessEverythingAbove) {
  const Rect window{2, 2, 10, 8};
  struct Case {
    const char* what;
    std::vector<Rect> above;
  };
  const Case cases[] = {
      {"nothing above", {}},
      {"a corner covered", {{8, 6, 10, 10}}},
      {"a hole in the middle", {{5, 4, 2, 2}}},
      {"a band across", {{0, 5, 20, 2}}},
      {"two overlapping windows", {{0, 0, 6, 6}, {4, 4, 6, 6}}},
      {"one beside it, not over it", {{12, 2, 4, 4}}},
      {"all of it", {{0, 0, 20, 20}}},
  };
  for (const Case& c : cases) {
    std::vector<bool> expected(20 * 20);
    for (int y = 0; y < 20; y++) {
      for (int x = 0; x < 20; x++) {
        // These bounds restate the window above: x 2..11 and y 2..9. The "one beside it" case
        // starts at x 12, one past the right edge, so it removes nothing.
        bool in = x >= 2 && x < 12 && y >= 2 && y < 10;
        for (const Rect& a : c.above) {
          if (x >= a.x && x < a.x + static_cast<int>(a.width) && y >= a.y && y < a.y + static_cast<int>(a.height)) {
            in = false;
          }
        }
        expected[static_cast<std::size_t>(y * 20 + x)] = in;
      }
    }
    EXPECT_EQ(paint(subtract_all(window, c.above), 20, 20), expected) << c.what;
  }
}

// Pixels are four bytes in B, G, R, X order. The size is computed in size_t so width × height × 4
// cannot wrap in 32 bits.
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g,
                                std::uint8_t r, std::uint8_t x) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = b;
    pixels[i + 1] = g;
    pixels[i + 2] = r;
    pixels[i + 3] = x;
  }
  return pixels;
}

TEST(X11PictureOps, CopyForcesAlphaAndKeepsColour) {
  const std::vector<std::uint8_t> source = solid(3, 2, 10, 20, 30, 0x5a);
  std::vector<std::uint8_t> out(source.size());
  // The source's fourth byte, 0x5a, is not 255, so a copy that kept it would fail the comparison.
  copy_opaque(PictureView::packed(source.data(), 3, 2), out.data());
  EXPECT_EQ(out, solid(3, 2, 10, 20, 30, 255));
}

TEST(X11PictureOps, ScaleDownAveragesTheBoxEachPixelCovers) {
  // 4 × 2 source: left half columns 0 and 100 in blue, right half 200 and 255.
  std::vector<std::uint8_t> source = solid(4, 2, 0, 0, 0, 0);
  const std::uint8_t blues[4] = {0, 100, 200, 255};
  for (int y = 0; y < 2; y++) {
    // Only the blue byte is set, and both rows are alike, so vertical averaging leaves each
    // column's value unchanged.
    for (int x = 0; x < 4; x++) source[static_cast<std::size_t>((y * 4 + x) * 4)] = blues[x];
  }
  std::vector<std::uint8_t> out(2 * 1 * 4);
  // Each output pixel averages a 2 × 2 box. Blue is (0+100+0+100)/4 = 50, then (200+255+200+255)/4
  // = 227.5, which rounds to 228. The fourth byte becomes 255 although the source held 0.
  scale_down(PictureView::packed(source.data(), 4, 2), out.data(), 2, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{50, 0, 0, 255, 228, 0, 0, 255}));  // (0+100)/2, (200+255)/2 rounded

  // A solid picture stays exactly that colour at any size.
  const std::vector<std::uint8_t> grey = solid(1280, 720, 17, 99, 201, 0);
  std::vector<std::uint8_t> small(std::size_t{640} * 362 * 4);
  // 720 to 362 rows is not a whole ratio, so boxes take fractional rows. A solid colour must still
  // come out exact, which catches weights that do not sum to one.
  scale_down(PictureView::packed(grey.data(), 1280, 720), small.data(), 640, 362);
  EXPECT_EQ(small, solid(640, 362, 17, 99, 201, 255));
}

// A one-pixel checkerboard of black and white with X's undefined fourth byte set: a box filter
// halves it to mid-grey, where nearest-neighbour gives black or white.
std::vector<std::uint8_t> checkerboard(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; y++) {
    for (std::uint32_t x = 0; x < width; x++) {
      // (x+y) % 2 alternates along rows and columns, so every 2 × 2 box holds two black and two
      // white pixels, averaging 127.5.
      const std::uint8_t v = (x + y) % 2 == 0 ? 0 : 255;
      std::uint8_t* px = &pixels[(std::size_t{y} * width + x) * 4];
      px[0] = px[1] = px[2] = v;
      // The fourth byte is set to a value other than 255 so that the scalers must force alpha
      // rather than copy it.
      px[3] = 0x13;
    }
  }
  return pixels;
}

TEST(X11PictureOps, BothScalersHalveACheckerboardToGreyWithAlpha) {
  const std::vector<std::uint8_t> source = checkerboard(1280, 720);
  using Scaler = void (*)(PictureView, std::uint8_t*, std::uint32_t, std::uint32_t);
  // The second entry is labelled libyuv only when scaling_uses_libyuv reports it, so a failure
  // names the path that ran.
  const std::pair<const char*, Scaler> scalers[] = {{"portable", scale_down},
                                                    {scaling_uses_libyuv() ? "libyuv" : "portable", scale_picture}};
  for (const auto& [name, scale] : scalers) {
    std::vector<std::uint8_t> out(std::size_t{640} * 360 * 4);
    scale(PictureView::packed(source.data(), 1280, 720), out.data(), 640, 360);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      // Allowing ±1 accepts 127 or 128, while a nearest-neighbour result of 0 or 255 fails. ASSERT
      // stops at the first bad pixel.
      for (int c = 0; c < 3; c++) ASSERT_NEAR(out[i + c], 127.5, 1) << name << " at pixel " << i / 4;
      ASSERT_EQ(out[i + 3], 255) << name << " at pixel " << i / 4;
    }
  }
}

TEST(X11PictureOps, PaddedRowsGiveThePicturesPackedRowsGive) {
  // The same checkerboard with 40 bytes of stray padding after every row.
  const std::uint32_t w = 64, h = 32;
  const std::vector<std::uint8_t> packed = checkerboard(w, h);
  // The padding is filled with 0xaa, so any function that steps rows by the packed width reads
  // stray bytes and gives a different picture.
  const std::size_t stride = std::size_t{w} * 4 + 40;
  std::vector<std::uint8_t> padded(stride * h, 0xaa);
  for (std::uint32_t y = 0; y < h; y++) {
    // Row y is copied from offset y·w·4 in the packed picture to offset y·stride in the padded
    // one.
    std::copy_n(packed.begin() + std::ptrdiff_t(y * w * 4), w * 4, padded.begin() + std::ptrdiff_t(y * stride));
  }
  const PictureView with_padding{padded.data(), w, h, stride, 4};
  const PictureView without = PictureView::packed(packed.data(), w, h);
  std::vector<std::uint8_t> a(std::size_t{w} * h * 4), b(a.size());
  copy_opaque(with_padding, a.data());
  copy_opaque(without, b.data());
  EXPECT_EQ(a, b) << "copy";
  for (const auto scale : {scale_down, scale_picture}) {
    // 32 rows down to h/3 = 10 is a ratio of 3.2, so fractional boxes also cross row boundaries in
    // the padded picture.
    std::vector<std::uint8_t> small_a(std::size_t{w / 2} * (h / 3) * 4), small_b(small_a.size());
    scale(with_padding, small_a.data(), w / 2, h / 3);
    scale(without, small_b.data(), w / 2, h / 3);
    EXPECT_EQ(small_a, small_b) << "scale";
  }
}

TEST(X11PictureOps, Nv12FillWidensToEvenEdgesAndTouchesNothingElse) {
  // Red, whose chroma is far from a cover's 128 in both planes.
  const std::uint32_t w = 8, h = 6;
  const std::vector<std::uint8_t> red = solid(w, h, 0, 0, 255, 255);
  // NV12 stores w × h luma bytes, then one row of interleaved U,V pairs for every two rows, each
  // pair covering a 2 × 2 luma block. Offsets w·h and w·h+1 therefore hold the first U and V.
  std::optional<ByteBuffer> frame = bgra_to_nv12(red.data(), red.size(), w, h);
  ASSERT_TRUE(frame);
  const std::uint8_t red_luma = frame->data()[0];
  const std::uint8_t red_u = frame->data()[w * h];
  const std::uint8_t red_v = frame->data()[w * h + 1];
  // The fill writes 128 chroma, so red must differ from it in both planes for the fill to be
  // visible.
  ASSERT_NE(red_u, 128);
  ASSERT_NE(red_v, 128);
  // The odd start 3 rounds down to 2 and 1 rounds down to 0. The checks below expect luma 16 in
  // columns 2..5 of rows 0..3, and 128 chroma in the whole 2 × 2 blocks above them.
  fill_nv12(frame->data(), w, h, {3, 1, 5, 3});  // widens to x 2..6, y 0..4
  for (std::uint32_t y = 0; y < h; y++) {
    for (std::uint32_t x = 0; x < w; x++) {
      const bool covered = x >= 2 && x < 6 && y < 4;
      EXPECT_EQ(frame->data()[y * w + x], covered ? 16 : red_luma) << x << "," << y;
    }
  }
  const std::uint8_t* chroma = frame->data() + w * h;
  for (std::uint32_t cy = 0; cy < h / 2; cy++) {
    for (std::uint32_t cx = 0; cx < w / 2; cx++) {
      // Chroma column cx covers luma columns 2cx and 2cx+1, so luma 2..5 maps to cx 1..2, and rows
      // 0..3 map to cy 0..1.
      const bool covered = cx >= 1 && cx < 3 && cy < 2;
      // A chroma row holds w/2 pairs, which is w bytes, so U sits at cy·w + 2cx and V sits right
      // after it.
      EXPECT_EQ(chroma[cy * w + cx * 2], covered ? 128 : red_u) << cx << "," << cy;
      EXPECT_EQ(chroma[cy * w + cx * 2 + 1], covered ? 128 : red_v) << cx << "," << cy;
    }
  }
  // A rectangle past the edges is clipped, not written out of bounds.
  fill_nv12(frame->data(), w, h, {-5, 4, 100, 100});
  // The top of 4 is even, so rows 4 and 5 are both filled, and the whole last row must read 16.
  for (std::uint32_t x = 0; x < w; x++) EXPECT_EQ(frame->data()[5 * w + x], 16);
}

TEST(X11PictureOps, CursorOnNv12IsTheConversionOfTheCursorOnBgra) {
  // A cursor drawn into a converted frame must give the bytes of converting the picture with the
  // cursor on it, at odd and even positions and across the edges.
  const std::uint32_t w = 10, h = 8;
  std::vector<std::uint8_t> picture(std::size_t{w} * h * 4);
  // Multiplying by 37 varies every byte from its neighbours, so a pixel or channel read at the
  // wrong offset changes the result.
  for (std::size_t i = 0; i < picture.size(); i++) picture[i] = static_cast<std::uint8_t>(i * 37 + 11);
  CursorImage cursor;
  cursor.width = 3;
  cursor.height = 3;
  cursor.argb = {0xff0000ff, 0x80400000, 0x00000000, 0xffffffff, 0x40102030,
                 0xff00ff00, 0x00000000, 0xc0c00000, 0xff123456};
  // The positions mix even and odd coordinates. (-1, -2) hangs off the top-left corner, and (8, 7)
  // makes the 3 × 3 cursor run past the right and bottom edges of the 10 × 8 frame.
  const std::pair<int, int> positions[] = {{0, 0}, {3, 2}, {4, 5}, {-1, -2}, {8, 7}};
  for (const auto& [left, top] : positions) {
    std::vector<std::uint8_t> with_cursor = picture;
    draw_cursor_bgra(with_cursor.data(), w, h, cursor, left, top);
    std::optional<ByteBuffer> expected = bgra_to_nv12(with_cursor.data(), with_cursor.size(), w, h);
    std::optional<ByteBuffer> frame = bgra_to_nv12(picture.data(), picture.size(), w, h);
    ASSERT_TRUE(expected && frame);
    // draw_cursor_nv12 also receives the BGRA picture. Bytes must match exactly, so a 2 × 2 block
    // the cursor only partly covers must come out as if the whole block had been converted.
    draw_cursor_nv12(frame->data(), PictureView::packed(picture.data(), w, h), cursor, left, top);
    EXPECT_EQ(std::vector<std::uint8_t>(frame->data(), frame->data() + frame->size()),
              std::vector<std::uint8_t>(expected->data(), expected->data() + expected->size()))
        << "cursor at " << left << "," << top;
  }
}

TEST(X11PictureOps, CursorBlendsPremultipliedOverOpaque) {
  std::vector<std::uint8_t> frame = solid(2, 1, 200, 100, 0, 255);
  CursorImage cursor;
  cursor.width = 2;
  cursor.height = 1;
  cursor.argb = {0x80400000, 0x00000000};  // half-opaque red at 25 %, then nothing
  // Cursor alpha is 0x80 = 128, so the frame keeps 255 − 128 = 127 parts of 255. Blue 200·127/255
  // ≈ 99.6 becomes 100, and green 100·127/255 ≈ 49.8 becomes 50, so values round to nearest. The
  // second cursor pixel has alpha 0 and leaves the frame unchanged.
  draw_cursor_bgra(frame.data(), 2, 1, cursor, 0, 0);
  // 0x40 + 0 × 127/255 for red; blue and green keep 127/255 of theirs.
  EXPECT_EQ(frame, (std::vector<std::uint8_t>{100, 50, 64, 255, 200, 100, 0, 255}));
}

// A 5 × 5 cursor, opaque green in its 3 × 3 middle, hotspot in the middle.
CursorImage green_dot() {
  // 0xff00ff00 is opaque green in ARGB. A hotspot at (2, 2) puts the pointer on the dot's centre.
  CursorImage cursor;
  cursor.width = 5;
  cursor.height = 5;
  cursor.hot_x = 2;
  cursor.hot_y = 2;
  cursor.argb.assign(25, 0);
  for (int y = 1; y <= 3; y++) {
    for (int x = 1; x <= 3; x++) cursor.argb[static_cast<std::size_t>(y * 5 + x)] = 0xff00ff00;
  }
  return cursor;
}

TEST(X11FrameComposer, CursorHotspotLandsOnThePointerAtAnyScale) {
  const CursorImage cursor = green_dot();
  const std::vector<std::uint8_t> grey = solid(64, 48, 90, 90, 90, 0);
  // [frame size, pointer in the picture, the frame pixel the hotspot must cover]
  struct Case {
    FrameSize frame;
    std::int64_t px, py;
    std::uint32_t fx, fy;
  };
  // At full size the pointer (20, 10) lands on frame pixel (20, 10). At half size it lands on (10,
  // 5), but the cursor itself is not scaled, so the dot stays 3 × 3. At (0, 0) the dot is clipped
  // to its 2 × 2 lower-right part.
  const Case cases[] = {{{64, 48}, 20, 10, 20, 10}, {{32, 24}, 20, 10, 10, 5}, {{64, 48}, 0, 0, 0, 0}};
  FrameComposer composer;
  for (const Case& c : cases) {
    Composition composition{c.frame, PixelFormat::Bgra, {}, PointerOnPicture{c.px, c.py, &cursor}};
    Result<ByteBuffer, std::string> frame = composer.compose(PictureView::packed(grey.data(), 64, 48), composition);
    ASSERT_TRUE(frame.ok());
    const std::uint8_t* pixels = frame.value().data();
    for (std::int64_t y = 0; y < c.frame.height; y++) {
      for (std::int64_t x = 0; x < c.frame.width; x++) {
        const bool on_dot = std::abs(x - std::int64_t{c.fx}) <= 1 && std::abs(y - std::int64_t{c.fy}) <= 1;
        const std::uint8_t* px = pixels + (y * c.frame.width + x) * 4;
        // px[1] is the green byte in BGRA order, which is 255 on the dot and 90 elsewhere.
        EXPECT_EQ(px[1], on_dot ? 255 : 90) << "pointer " << c.px << "," << c.py << " frame pixel " << x << "," << y;
      }
    }
  }
}

TEST(X11FrameComposer, Nv12FramesCarryTheColourInBothPlanes) {
  // A red picture: an unwritten or grey chroma plane shows at once.
  const std::vector<std::uint8_t> red = solid(64, 48, 0, 0, 255, 0);
  // A 2 × 2 conversion gives the reference values: luma at bytes 0..3, then U at byte 4 and V at
  // byte 5.
  std::optional<ByteBuffer> expected = bgra_to_nv12(solid(2, 2, 0, 0, 255, 255).data(), 16, 2, 2);
  ASSERT_TRUE(expected);
  const std::uint8_t luma = expected->data()[0], u = expected->data()[4], v = expected->data()[5];
  FrameComposer composer;
  for (const FrameSize size : {FrameSize{64, 48}, FrameSize{32, 24}}) {
    // Downscaling a solid picture must keep its colour, so both sizes expect the same values.
    Composition composition{size, PixelFormat::Nv12, {}, std::nullopt};
    Result<ByteBuffer, std::string> frame = composer.compose(PictureView::packed(red.data(), 64, 48), composition);
    ASSERT_TRUE(frame.ok());
    const std::uint8_t* data = frame.value().data();
    const std::size_t pixels = std::size_t{size.width} * size.height;
    for (std::size_t i = 0; i < pixels; i++) ASSERT_EQ(data[i], luma) << size.width << " luma " << i;
    // The chroma plane holds pixels/2 bytes, which is the number of pixels divided by four, in U,V
    // pairs. The loop therefore steps two bytes at a time.
    for (std::size_t i = 0; i < pixels / 2; i += 2) {
      ASSERT_EQ(data[pixels + i], u) << size.width << " U " << i;
      ASSERT_EQ(data[pixels + i + 1], v) << size.width << " V " << i;
    }
  }
}

}  // namespace
}  // namespace tessorin::capture::linux_backend::x11
