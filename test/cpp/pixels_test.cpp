#include "pixels.hpp"
#include "pixels_opaque.hpp"

#include "byte_buffer.hpp"
#include "frame_memory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tessorin {
namespace {

constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

struct Bgr {
  std::uint8_t b, g, r;
};

constexpr std::array kAllPaths = {ConversionPath::Scalar,   ConversionPath::Sse2, ConversionPath::Avx2,
                                  ConversionPath::Avx512Bw, ConversionPath::Neon, ConversionPath::Fastest};

std::string path_name(ConversionPath path) {
  switch (path) {
    case ConversionPath::Scalar:
      return "scalar";
    case ConversionPath::Sse2:
      return "SSE2";
    case ConversionPath::Avx2:
      return "AVX2";
    case ConversionPath::Avx512Bw:
      return "AVX-512BW";
    case ConversionPath::Neon:
      return "NEON";
    case ConversionPath::Fastest:
      break;
  }
  return "fastest";
}

// Every path this machine runs, the reference first.
std::vector<ConversionPath> available_paths() {
  std::vector<ConversionPath> paths;
  for (ConversionPath path : kAllPaths) {
    if (conversion_path_available(path)) paths.push_back(path);
  }
  return paths;
}

const std::vector<ConversionPath> kPaths = available_paths();

// A packed BGRA picture. Alpha differs from pixel to pixel so that a conversion that weighs it
// gives different bytes.
class Picture {
 public:
  Picture(std::uint32_t width, std::uint32_t height)
      : width_(width), height_(height), bytes_(std::size_t{width} * height * 4) {}

  void set(std::uint32_t x, std::uint32_t y, Bgr colour) {
    std::uint8_t* pixel = &bytes_[(std::size_t{y} * width_ + x) * 4];
    pixel[0] = colour.b;
    pixel[1] = colour.g;
    pixel[2] = colour.r;
    pixel[3] = static_cast<std::uint8_t>(x * 37 + y * 101);
  }
  void fill(Bgr colour) {
    for (std::uint32_t y = 0; y < height_; ++y)
      for (std::uint32_t x = 0; x < width_; ++x) set(x, y, colour);
  }

  // The NV12 bytes; fails the test when the conversion returns nothing.
  std::vector<std::uint8_t> to_nv12(ConversionPath path) const {
    std::optional<ByteBuffer> out = bgra_to_nv12(bytes_.data(), bytes_.size(), width_, height_, path);
    EXPECT_TRUE(out.has_value());
    if (!out) return {};
    return {out->data(), out->data() + out->size()};
  }
  bool to_nv12_into(std::vector<std::uint8_t>& out, ConversionPath path) const {
    return bgra_to_nv12_into(bytes_.data(), bytes_.size(), width_, height_, out.data(), out.size(), path);
  }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::vector<std::uint8_t> bytes_;
};

TEST(FitSize, FollowsTheSizeRule) {
  struct Case {
    std::uint32_t width, height, max_width, max_height;
    FrameSize expected;
  };
  const Case cases[] = {
      {1920, 1080, 0, 0, {1920, 1080}},
      {1920, 1080, 1280, 0, {1280, 720}},
      {3840, 2160, 1280, 720, {1280, 720}},
      {1920, 1080, 641, 0, {640, 360}},  // 641 and 360.56 → 361 both round down to even
      {1366, 768, 1000, 0, {1000, 562}},
      {1280, 800, 320, 320, {320, 200}},
      {960, 600, 0, 200, {320, 200}},
      {1920, 1080, 3000, 3000, {1920, 1080}},  // never scaled up
      {1001, 1001, 0, 0, {1000, 1000}},
      {1, 1, 0, 0, {2, 2}},
      {0, 0, 0, 0, {2, 2}},
      {1920, 1080, 1, 1, {2, 2}},
      {1920, 1080, 0, 200, {356, 200}},  // a limit on height alone: 355.56 → 356
      {1919, 1079, 0, 0, {1918, 1078}},
      {4, 7, 2, 0, {2, 4}},  // 3.5 rounds to 4, not truncated to 3 (→ 2)
      {1, 1000, 0, 100, {2, 100}},
      {kMax32, 1, 0, 0, {kMax32 - 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " max " << c.max_width << "x" << c.max_height);
    const FrameSize size = fit_size(c.width, c.height, c.max_width, c.max_height);
    EXPECT_EQ(size.width, c.expected.width);
    EXPECT_EQ(size.height, c.expected.height);
  }
}

TEST(PixelFormatNames, ParseOnlyTheExactLowerCaseNames) {
  struct Case {
    std::string_view text;
    std::optional<PixelFormat> expected;
  };
  const Case cases[] = {
      {"bgra", PixelFormat::Bgra},
      {"nv12", PixelFormat::Nv12},
      {"NV12", std::nullopt},
      {"Bgra", std::nullopt},
      {" bgra", std::nullopt},
      {"nv12 ", std::nullopt},
      {std::string_view("nv12\0", 5), std::nullopt},
      {"nv1", std::nullopt},
      {"rgba", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\" (" << c.text.size() << " bytes)");
    EXPECT_EQ(parse_pixel_format(c.text), c.expected);
  }
  EXPECT_EQ(pixel_format_name(PixelFormat::Bgra), "bgra");
  EXPECT_EQ(pixel_format_name(PixelFormat::Nv12), "nv12");
}

TEST(FrameByteSize, PacksPlanesWithoutGaps) {
  struct Case {
    std::uint32_t width, height;
    PixelFormat format;
    std::size_t expected;
  };
  const Case cases[] = {
      {1920, 1080, PixelFormat::Bgra, 1920u * 1080 * 4},
      {1920, 1080, PixelFormat::Nv12, 1920u * 1080 * 3 / 2},
      {1, 1, PixelFormat::Nv12, 3},
      {3, 3, PixelFormat::Nv12, 17},
      {3, 2, PixelFormat::Nv12, 6 + 4},
      {0, 5, PixelFormat::Nv12, 0},
      {5, 0, PixelFormat::Bgra, 0},
      {kMax32, kMax32, PixelFormat::Bgra, std::numeric_limits<std::size_t>::max()},  // saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << pixel_format_name(c.format));
    EXPECT_EQ(frame_byte_size(c.width, c.height, c.format), c.expected);
  }
}

// Uniform pictures of an odd height, so every chroma block shape (4, 2 and 1 pixels) occurs:
// 18 × 3 holds one 16-pixel step plus a remainder in each row, 65 × 3 whole steps of every
// vector width (16, 32 and 64 pixels) plus a remainder.
TEST(BgraToNv12, ReferenceColoursGiveExactBytes) {
  struct Case {
    const char* name;
    Bgr colour;
    std::uint8_t y, cb, cr;
  };
  const Case cases[] = {
      {"black", {0, 0, 0}, 16, 128, 128},
      {"white", {255, 255, 255}, 235, 128, 128},
      {"red", {0, 0, 255}, 63, 102, 240},
      {"green", {0, 255, 0}, 173, 42, 26},
      {"blue", {255, 0, 0}, 32, 240, 118},
      {"magenta", {255, 0, 255}, 78, 214, 230},
      // The lowest Cb and Cr there are, at the floor of 16 that the vector paths never clamp to.
      {"yellow", {0, 255, 255}, 219, 16, 138},
      {"cyan", {255, 255, 0}, 188, 154, 16},
  };
  constexpr std::uint32_t kHeight = 3;
  for (std::uint32_t width : {18u, 65u}) {
    const std::size_t luma_bytes = std::size_t{width} * kHeight;
    const std::size_t chroma_bytes = 2 * std::size_t{width - width / 2} * 2;
    for (const Case& c : cases) {
      for (ConversionPath path : kPaths) {
        SCOPED_TRACE(testing::Message() << width << " wide, " << c.name << ", " << path_name(path));
        Picture picture(width, kHeight);
        picture.fill(c.colour);
        const std::vector<std::uint8_t> nv12 = picture.to_nv12(path);
        ASSERT_EQ(nv12.size(), luma_bytes + chroma_bytes);
        for (std::size_t i = 0; i < luma_bytes; ++i) ASSERT_EQ(nv12[i], c.y) << "luma byte " << i;
        for (std::size_t i = luma_bytes; i < nv12.size(); i += 2) {
          ASSERT_EQ(nv12[i], c.cb) << "Cb byte " << i;
          ASSERT_EQ(nv12[i + 1], c.cr) << "Cr byte " << i + 1;
        }
      }
    }
  }
}

TEST(BgraToNv12, GreyHasNoColour) {
  for (int level = 0; level < 256; ++level) {
    SCOPED_TRACE(testing::Message() << "grey " << level);
    const auto v = static_cast<std::uint8_t>(level);
    Picture picture(2, 2);
    picture.fill({v, v, v});
    const std::vector<std::uint8_t> nv12 = picture.to_nv12(ConversionPath::Scalar);
    ASSERT_EQ(nv12.size(), 6u);
    EXPECT_EQ(nv12[4], 128);
    EXPECT_EQ(nv12[5], 128);
  }
}

TEST(BgraToNv12, OnePixelGivesLumaThenItsOwnChroma) {
  for (ConversionPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Picture picture(1, 1);
    picture.fill({0, 0, 255});
    EXPECT_EQ(picture.to_nv12(path), (std::vector<std::uint8_t>{63, 102, 240}));
  }
}

// The last chroma column of an odd width covers one picture column, the last chroma row of
// an odd height one picture row: (1, 0) averages (2, 0) and (2, 1); (1, 1) is (2, 2) alone.
TEST(BgraToNv12, OddSidesAverageOnlyThePixelsInside) {
  constexpr Bgr kBlack{0, 0, 0}, kWhite{255, 255, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0}, kRed{0, 0, 255};
  const Bgr rows[3][3] = {
      {kBlack, kBlack, kBlue},
      {kWhite, kWhite, kBlack},
      {kGreen, kGreen, kRed},
  };
  const std::vector<std::uint8_t> expected = {
      16,  16,  32, 235, 235, 16, 173, 173, 63,  // luma
      128, 128,                                  // (0, 0): grey 127 from black and white
      184, 123,                                  // (1, 0): B = (255 + 0) / 2 = 127; Cr = -4695 >> 10 = -5, not -4
      42,  26,                                   // (0, 1): green
      102, 240,                                  // (1, 1): red
  };
  for (ConversionPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    Picture picture(3, 3);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 3; ++x) picture.set(x, y, rows[y][x]);
    EXPECT_EQ(picture.to_nv12(path), expected);
  }
}

// Block averages truncate; each block is chosen so that a rounded average changes a byte.
TEST(BgraToNv12, BlockAveragesTruncate) {
  struct Case {
    const char* name;
    std::array<Bgr, 4> block;  // (0, 0), (1, 0), (0, 1), (1, 1)
    std::uint8_t cb, cr;
  };
  const Case cases[] = {
      {"B 0,0,0,3 -> 0", {{{0, 2, 0}, {0, 2, 0}, {0, 2, 0}, {3, 2, 0}}}, 127, 127},
      {"B 1,1,1,4 -> 1", {{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {4, 0, 0}}}, 128, 128},
      {"R 0,0,0,3 -> 0", {{{0, 2, 0}, {0, 2, 0}, {0, 2, 0}, {0, 2, 3}}}, 127, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture(2, 2);
    for (std::uint32_t i = 0; i < 4; ++i) picture.set(i % 2, i / 2, c.block[i]);
    const std::vector<std::uint8_t> nv12 = picture.to_nv12(ConversionPath::Scalar);
    ASSERT_EQ(nv12.size(), 6u);
    EXPECT_EQ(nv12[4], c.cb);
    EXPECT_EQ(nv12[5], c.cr);
  }
}

TEST(BgraToNv12, ZeroWidthOrHeightGivesAnEmptyBuffer) {
  const std::vector<std::uint8_t> some_input(64, 0x80);
  struct Case {
    std::uint32_t width, height;
    const std::uint8_t* input;
    std::size_t input_size;
  };
  const Case cases[] = {
      {0, 0, some_input.data(), some_input.size()},
      {0, 7, some_input.data(), some_input.size()},
      {7, 0, some_input.data(), some_input.size()},
      {0, 0, nullptr, 0},
  };
  for (const Case& c : cases) {
    for (ConversionPath path : kPaths) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << path_name(path));
      const std::optional<ByteBuffer> out = bgra_to_nv12(c.input, c.input_size, c.width, c.height, path);
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(out->size(), 0u);
    }
  }
}

// The input vector holds exactly the given bytes, so a read past it shows under a sanitizer.
TEST(BgraToNv12, RejectsInputShorterThanThePicture) {
  struct Case {
    std::uint32_t width, height;
    std::size_t input_size;
  };
  const Case cases[] = {
      {4, 2, 31}, {4, 2, 0}, {1, 1, 3}, {17, 3, 17 * 3 * 4 - 1}, {kMax32, kMax32, 64}, {kMax32, 1, 64},
  };
  for (const Case& c : cases) {
    for (ConversionPath path : kPaths) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " from " << c.input_size << " bytes, "
                                      << path_name(path));
      const std::vector<std::uint8_t> input(c.input_size, 0xFF);
      EXPECT_FALSE(bgra_to_nv12(input.data(), input.size(), c.width, c.height, path).has_value());
    }
  }
}

// Every vector path must give the reference's bytes for every row length: shorter than one step,
// exact multiples of each step width and every remainder, and odd heights. The input starts one
// byte past an allocation boundary so that aligned loads would be caught; the outputs start out
// filled with different sentinels so that a byte left unwritten shows.
class EveryVectorPath : public ::testing::TestWithParam<ConversionPath> {};

TEST_P(EveryVectorPath, MatchesTheReferenceByteForByte) {
  const ConversionPath path = GetParam();
  if (!conversion_path_available(path)) GTEST_SKIP() << path_name(path) << " can't run on this CPU";
  std::vector<std::uint32_t> widths;
  for (std::uint32_t w = 1; w <= 40; ++w) widths.push_back(w);
  for (std::uint32_t w : {63u, 64u, 65u, 66u, 127u, 128u, 129u, 191u, 192u, 193u, 1920u, 1921u}) widths.push_back(w);
  const std::uint32_t heights[] = {1, 2, 3, 5};

  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::uint32_t width : widths) {
    for (std::uint32_t height : heights) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      const std::size_t size = std::size_t{width} * height * 4;
      std::vector<std::uint8_t> storage(size + 1);
      for (std::uint8_t& b : storage) b = static_cast<std::uint8_t>(byte(random));
      const std::uint8_t* bgra = storage.data() + 1;

      const std::size_t out_size = frame_byte_size(width, height, PixelFormat::Nv12);
      std::vector<std::uint8_t> reference(out_size, 0xA5);
      std::vector<std::uint8_t> vector(out_size, 0x5A);
      ASSERT_TRUE(bgra_to_nv12_into(bgra, size, width, height, reference.data(), out_size, ConversionPath::Scalar));
      ASSERT_TRUE(bgra_to_nv12_into(bgra, size, width, height, vector.data(), out_size, path));
      const auto [at, _] = std::mismatch(reference.begin(), reference.end(), vector.begin());
      EXPECT_EQ(at, reference.end()) << "first difference at byte " << (at - reference.begin());
    }
  }
}

// Named by path, so that CTest lists "…/Avx2" rather than "…/2".
INSTANTIATE_TEST_SUITE_P(BgraToNv12, EveryVectorPath,
                         ::testing::Values(ConversionPath::Sse2, ConversionPath::Avx2, ConversionPath::Avx512Bw,
                                           ConversionPath::Neon, ConversionPath::Fastest),
                         [](const auto& info) {
                           std::string name = path_name(info.param);
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name;
                         });

// The allocating call and the call into the caller's memory give the same bytes.
TEST(BgraToNv12, IntoCallerMemoryGivesTheSameBytes) {
  Picture picture(3, 3);
  const std::vector<Bgr> colours = {{0, 0, 0},    {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                    {9, 99, 199}, {200, 10, 90},   {1, 2, 3},   {77, 66, 55}};
  for (std::uint32_t i = 0; i < 9; ++i) picture.set(i % 3, i / 3, colours[i]);
  for (ConversionPath path : kPaths) {
    SCOPED_TRACE(path_name(path));
    std::vector<std::uint8_t> out(17, 0xEE);
    ASSERT_TRUE(picture.to_nv12_into(out, path));
    EXPECT_EQ(out, picture.to_nv12(path));
  }
}

// Too short an output is refused before anything is written; an empty picture needs no output.
TEST(BgraToNv12, IntoCallerMemoryRejectsShortOutput) {
  const std::vector<std::uint8_t> input(4 * 4 * 4, 0x80);
  struct Case {
    std::uint32_t width, height;
    std::size_t out_size;
    bool accepted;
  };
  const Case cases[] = {{4, 4, 24, true}, {4, 4, 23, false}, {4, 4, 0, false}, {0, 4, 0, true}, {1, 1, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " into " << c.out_size << " bytes");
    std::vector<std::uint8_t> out(c.out_size + 1, 0xEE);  // one guard byte past the size given
    EXPECT_EQ(bgra_to_nv12_into(input.data(), input.size(), c.width, c.height, out.data(), c.out_size), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<std::ptrdiff_t>(out.size()));
    }
    EXPECT_EQ(out.back(), 0xEE);
  }
}

// Converting band by band, into the whole frame's buffer, gives the whole-frame bytes: bands of
// every even height, a last band of one row for an odd height, on every path.
TEST(BgraToNv12, BandsOfRowsGiveTheWholeFrameBytes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const struct {
    std::uint32_t width, height, band;
  } cases[] = {{130, 7, 2}, {130, 7, 4}, {67, 16, 16}, {67, 33, 16}, {200, 9, 8}, {5, 1, 2}};
  for (ConversionPath path : kPaths) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << path_name(path) << ", " << c.width << "x" << c.height << " in bands of "
                                      << c.band);
      const std::size_t row_bytes = std::size_t{c.width} * 4;
      std::vector<std::uint8_t> bgra(row_bytes * c.height);
      for (std::uint8_t& b : bgra) b = static_cast<std::uint8_t>(byte(random));
      const std::size_t out_size = frame_byte_size(c.width, c.height, PixelFormat::Nv12);
      std::vector<std::uint8_t> whole(out_size, 0xA5);
      std::vector<std::uint8_t> banded(out_size, 0x5A);
      ASSERT_TRUE(bgra_to_nv12_into(bgra.data(), bgra.size(), c.width, c.height, whole.data(), out_size, path));
      for (std::uint32_t y = 0; y < c.height; y += c.band) {
        const std::uint32_t rows = std::min(c.band, c.height - y);
        // Only the band's rows are readable, as in a caller that composes a band at a time.
        const std::vector<std::uint8_t> band(bgra.begin() + y * row_bytes, bgra.begin() + (y + rows) * row_bytes);
        ASSERT_TRUE(
            bgra_rows_to_nv12(band.data(), band.size(), c.width, c.height, y, rows, banded.data(), out_size, path));
      }
      EXPECT_EQ(banded, whole);
    }
  }
}

// A band must start on an even row, hold an even number of rows unless it ends the picture, stay
// inside the picture and come with all of its bytes; anything else is refused untouched.
TEST(BgraToNv12, BandsThatBreakTheRulesAreRefused) {
  const std::vector<std::uint8_t> rows(8 * 4 * 4, 0x80);  // four rows of 8 pixels
  const struct {
    std::uint32_t first_row, row_count;
    std::size_t bgra_size;
    bool accepted;
  } cases[] = {
      {0, 4, rows.size(), true},      {2, 4, rows.size(), true},   // rows 2..5 end the 6-row picture
      {1, 2, rows.size(), false},     {0, 3, rows.size(), false},  // odd start; odd count inside
      {4, 4, rows.size(), false},     {6, 0, 0, true},             // past the end; an empty band at the end
      {0, 4, rows.size() - 1, false}, {8, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rows " << c.first_row << " + " << c.row_count << ", " << c.bgra_size
                                    << " bytes");
    const std::size_t out_size = frame_byte_size(8, 6, PixelFormat::Nv12);
    std::vector<std::uint8_t> out(out_size, 0xEE);
    EXPECT_EQ(bgra_rows_to_nv12(rows.data(), c.bgra_size, 8, 6, c.first_row, c.row_count, out.data(), out_size),
              c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), static_cast<std::ptrdiff_t>(out.size()));
    }
  }
}

// The run-time choice follows the CPU: each x86 path exactly where the CPU reports its
// instruction set, NEON only on ARM.
TEST(ConversionPaths, AvailabilityFollowsTheCpu) {
  EXPECT_TRUE(conversion_path_available(ConversionPath::Scalar));
  EXPECT_TRUE(conversion_path_available(ConversionPath::Fastest));
#if defined(__x86_64__)
  EXPECT_TRUE(conversion_path_available(ConversionPath::Sse2));
  EXPECT_EQ(conversion_path_available(ConversionPath::Avx2), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(conversion_path_available(ConversionPath::Avx512Bw),
            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));
  EXPECT_FALSE(conversion_path_available(ConversionPath::Neon));
#elif defined(__ARM_NEON)
  EXPECT_TRUE(conversion_path_available(ConversionPath::Neon));
  EXPECT_FALSE(conversion_path_available(ConversionPath::Avx2));
#endif
}

// A path this CPU cannot run is refused rather than quietly replaced.
TEST(ConversionPaths, UnavailablePathIsRefused) {
  const std::vector<std::uint8_t> input(2 * 2 * 4, 0x80);
  std::vector<std::uint8_t> out(6, 0xEE);
  for (ConversionPath path : kAllPaths) {
    if (conversion_path_available(path)) continue;
    SCOPED_TRACE(path_name(path));
    EXPECT_FALSE(bgra_to_nv12(input.data(), input.size(), 2, 2, path).has_value());
    EXPECT_FALSE(bgra_to_nv12_into(input.data(), input.size(), 2, 2, out.data(), out.size(), path));
  }
}

// ---------------------------------------------------------------------------------------------
// Frame memory: the idle-block cache behind ByteBuffer

// Each test uses its own odd sizes, so blocks another test left in the cache never match.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// The cache serves running streams only: each test runs as if one did.
class FrameMemory : public testing::Test {
 protected:
  frame_memory::CacheUse stream_running_;
};

TEST_F(FrameMemory, AFrameOfTheSameSizeReusesTheBlockJustGivenBack) {
  const std::size_t size = 2 * kMiB + 101;
  std::uint8_t* first = nullptr;
  {
    ByteBuffer frame = ByteBuffer::allocate(size);
    ASSERT_EQ(frame.size(), size);
    first = frame.data();
    std::fill(frame.data(), frame.data() + size, 0x11);
  }
  ByteBuffer again = ByteBuffer::allocate(size);
  EXPECT_EQ(again.data(), first);
  ByteBuffer other_size = ByteBuffer::allocate(size + 64);
  EXPECT_NE(other_size.data(), first);
}

// A block is never handed to a second owner while the first still has it, also after it went to
// the host and came back through free_released().
TEST_F(FrameMemory, ABlockHasOneOwnerAtATime) {
  const std::size_t size = 3 * kMiB + 7;
  ByteBuffer held = ByteBuffer::allocate(size);
  ASSERT_EQ(held.size(), size);
  std::fill(held.data(), held.data() + size, 0x22);
  std::uint8_t* released = nullptr;
  {
    ByteBuffer handed_over = ByteBuffer::allocate(size);
    ASSERT_NE(handed_over.data(), held.data());
    released = handed_over.release();
    EXPECT_TRUE(handed_over.empty());
  }
  ByteBuffer while_out = ByteBuffer::allocate(size);
  EXPECT_NE(while_out.data(), released);
  EXPECT_NE(while_out.data(), held.data());
  ByteBuffer::free_released(released, size);
  ByteBuffer after = ByteBuffer::allocate(size);
  EXPECT_EQ(after.data(), released);
  EXPECT_EQ(std::count(held.data(), held.data() + size, 0x22), static_cast<std::ptrdiff_t>(size));
}

TEST_F(FrameMemory, SmallBlocksBypassTheCache) {
  const std::size_t idle_before = frame_memory::idle_bytes();
  { ByteBuffer chunk = ByteBuffer::allocate(3840); }
  EXPECT_EQ(frame_memory::idle_bytes(), idle_before);
}

// Giving back more than the cache may hold frees the oldest blocks: the idle bytes stay within
// both limits whatever comes back.
TEST_F(FrameMemory, TheCacheStaysBounded) {
  struct Case {
    std::size_t size;
    std::size_t count;
  };
  const Case cases[] = {{kMiB + 3, 2 * frame_memory::kMaxIdleBlocks}, {48 * kMiB + 5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " blocks of " << c.size << " bytes");
    std::vector<ByteBuffer> frames;
    for (std::size_t i = 0; i < c.count; ++i) frames.push_back(ByteBuffer::allocate(c.size));
    frames.clear();
    // The newest blocks stay, as many as both limits allow; everything older was freed.
    const std::size_t kept = std::min({frame_memory::kMaxIdleBlocks, frame_memory::kMaxIdleBytes / c.size, c.count});
    EXPECT_EQ(frame_memory::idle_bytes(), kept * c.size);
    EXPECT_LE(frame_memory::idle_bytes(), frame_memory::kMaxIdleBytes);
  }
}

// Idle blocks go back to the system after kMaxIdleTime, and all of them once no stream runs;
// with no stream running, a block given back is not kept at all.
TEST(FrameMemoryLifetime, IdleBlocksLeaveWithTimeAndWithTheLastStream) {
  const std::size_t size = 5 * kMiB + 9;
  const std::size_t idle_at_start = frame_memory::idle_bytes();
  {
    frame_memory::CacheUse stream;
    { ByteBuffer frame = ByteBuffer::allocate(size); }
    EXPECT_EQ(frame_memory::idle_bytes(), idle_at_start + size);
    frame_memory::release_idle(frame_memory::Clock::now());
    EXPECT_EQ(frame_memory::idle_bytes(), idle_at_start + size) << "not idle for long yet";
    frame_memory::release_idle(frame_memory::Clock::now() + frame_memory::kMaxIdleTime * 2);
    EXPECT_EQ(frame_memory::idle_bytes(), 0u) << "idle for longer than kMaxIdleTime";

    { ByteBuffer frame = ByteBuffer::allocate(size); }
    EXPECT_EQ(frame_memory::idle_bytes(), size);
  }
  EXPECT_EQ(frame_memory::idle_bytes(), 0u) << "the last stream ended";

  ByteBuffer outlived_its_stream = ByteBuffer::allocate(size);
  outlived_its_stream = ByteBuffer();
  EXPECT_EQ(frame_memory::idle_bytes(), 0u) << "given back while no stream runs";
}

// Lent bytes go back to their lender, once, wherever the buffer ends: destroyed, moved and
// destroyed, assigned over, or released and given back by whoever took them; never into the
// frame cache.
TEST_F(FrameMemory, LentBytesGoBackToTheirLenderOnceWhereverTheBufferEnds) {
  struct CountingLender final : BytesLender {
    int returned = 0;
    void bytes_returned() override { ++returned; }
  };
  std::vector<std::uint8_t> memory(2 * kMiB + 13);
  const std::size_t idle_before = frame_memory::idle_bytes();
  // [what happens to the buffer, how]
  const std::pair<const char*, void (*)(ByteBuffer)> cases[] = {
      {"destroyed", [](ByteBuffer) {}},
      {"moved, then destroyed", [](ByteBuffer lent) { ByteBuffer moved = std::move(lent); }},
      {"assigned over", [](ByteBuffer lent) { lent = ByteBuffer::allocate(16); }},
      {"released, then returned by the taker",
       [](ByteBuffer lent) {
         BytesLender* lender = lent.lender();
         lent.release();
         lender->bytes_returned();
       }},
  };
  for (const auto& [what, end] : cases) {
    SCOPED_TRACE(what);
    CountingLender lender;
    ByteBuffer lent = ByteBuffer::lent(memory.data(), memory.size(), &lender);
    EXPECT_EQ(lent.data(), memory.data());
    EXPECT_EQ(lent.lender(), &lender);
    end(std::move(lent));
    EXPECT_EQ(lender.returned, 1);
  }
  EXPECT_EQ(frame_memory::idle_bytes(), idle_before);
}

// Every path, in place and into another buffer, for pixel counts around each kernel's step:
// the bytes are the input's with alpha 255, and nothing past the last pixel is written.
TEST(CopyOpaqueBgra, EveryPathSetsOnlyAlphaForAnyCount) {
  std::mt19937 random(7);
  for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u, 31u, 33u, 1927u}) {
    std::vector<std::uint8_t> in(count * 4);
    for (auto& byte : in) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> expected = in;
    for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    for (ConversionPath path : kPaths) {
      SCOPED_TRACE(path_name(path) + " " + std::to_string(count));
      std::vector<std::uint8_t> out(count * 4 + 8, 0x5A);
      ASSERT_TRUE(copy_opaque_bgra(in.data(), out.data(), count, path));
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
      EXPECT_TRUE(std::all_of(out.end() - 8, out.end(), [](std::uint8_t b) { return b == 0x5A; }));
      std::vector<std::uint8_t> same = in;
      ASSERT_TRUE(copy_opaque_bgra(same.data(), same.data(), count, path));
      EXPECT_EQ(same, expected);
    }
  }
}

TEST(CopyOpaqueBgra, APathThisCpuLacksWritesNothing) {
  for (ConversionPath path : kAllPaths) {
    if (conversion_path_available(path)) continue;
    std::uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(copy_opaque_bgra(pixel, pixel, 1, path)) << path_name(path);
    EXPECT_EQ(pixel[3], 4);
  }
}

}  // namespace
}  // namespace tessorin
