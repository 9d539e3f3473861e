// The parts of the pipewire backend that need neither a bus nor PipeWire: reading pictures out of
// a buffer's chunk, putting buffer times on the shared clock, the portal's answers, the sources
// listed and what the process remembers of each choice.
#include <gtest/gtest.h>
#include <spa/param/video/raw.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backends/linux/pipewire/choice_memory.hpp"
#include "backends/linux/pipewire/frame_time.hpp"
#include "backends/linux/pipewire/portal_answer.hpp"
#include "backends/linux/pipewire/portal_sources.hpp"
#include "backends/linux/pipewire/video_layout.hpp"

namespace tessorin::capture::linux_backend::pipewire {
namespace {

// Only the four 4-byte orders with the spare or alpha byte last are read; alpha-first, NV12,
// three-byte RGB and UNKNOWN give nullopt, so those formats are rejected rather than misread.
TEST(PipeWireVideoLayout, ReadsTheFourByteOrdersAndNothingElse) {
  EXPECT_EQ(channel_order(SPA_VIDEO_FORMAT_BGRx), ChannelOrder::Bgr);
  EXPECT_EQ(channel_order(SPA_VIDEO_FORMAT_BGRA), ChannelOrder::Bgr);
  EXPECT_EQ(channel_order(SPA_VIDEO_FORMAT_RGBx), ChannelOrder::Rgb);
  EXPECT_EQ(channel_order(SPA_VIDEO_FORMAT_RGBA), ChannelOrder::Rgb);
  for (std::uint32_t other : {SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_RGB,
                              SPA_VIDEO_FORMAT_UNKNOWN}) {
    EXPECT_EQ(channel_order(other), std::nullopt) << other;
  }
}

// A 10-pixel row is 40 bytes. With stride 48 the picture needs 3·48 + 40 = 184 bytes past the
// offset, so 184 mapped bytes fit and 183 do not. Stride 0 falls back to size / height (192 / 4 =
// 48), or to packed rows of 40 when there is no size or when size / height (100 / 4 = 25) is
// shorter than a row.
TEST(PipeWireVideoLayout, FindsThePictureInAChunkOrRefusesOneThatDoesNotFit) {
  struct Case {
    const char* what;
    ChunkLayout chunk;
    std::uint32_t width, height;
    std::optional<std::size_t> stride;  // none: refused
    std::size_t offset = 0;
  };
  const Case cases[] = {
      {"the producer's stride", {0, 48, 48 * 4, 48 * 4}, 10, 4, 48},
      {"stride 0: size over rows", {0, 0, 48 * 4, 48 * 4}, 10, 4, 48},
      {"stride 0 and no size: packed rows", {0, 0, 0, 40 * 4}, 10, 4, 40},
      {"stride 0, size too small for the rows: packed", {0, 0, 100, 40 * 4}, 10, 4, 40},
      {"the offset moves the picture", {16, 40, 160, 16 + 160}, 10, 4, 40, 16},
      {"the last row may end short of the stride", {0, 48, 48 * 4, 48 * 3 + 40}, 10, 4, 48},
      {"rows past the mapped data", {0, 48, 48 * 4, 48 * 3 + 39}, 10, 4, std::nullopt},
      {"an offset that pushes rows past it", {8, 40, 160, 160}, 10, 4, std::nullopt},
      {"a stride shorter than a row", {0, 36, 36 * 4, 1000}, 10, 4, std::nullopt},
      {"a negative stride", {0, -40, 160, 1000}, 10, 4, std::nullopt},
      {"no rows", {0, 40, 0, 1000}, 10, 0, std::nullopt},
  };
  // The buffer is larger than any chunk here, so only the chunk's own numbers decide whether a
  // picture fits.
  std::vector<std::uint8_t> memory(1000);
  for (const Case& c : cases) {
    const std::optional<PictureView> picture = picture_in_chunk(memory.data(), c.chunk, c.width, c.height);
    ASSERT_EQ(picture.has_value(), c.stride.has_value()) << c.what;
    if (!picture) continue;
    EXPECT_EQ(picture->stride, *c.stride) << c.what;
    // The picture must start at the chunk's offset into the mapped memory.
    EXPECT_EQ(picture->pixels, memory.data() + c.offset) << c.what;
    EXPECT_EQ(picture->width, c.width) << c.what;
    EXPECT_EQ(picture->height, c.height) << c.what;
  }
  // No mapped memory means no picture.
  EXPECT_EQ(picture_in_chunk(nullptr, {0, 40, 160, 160}, 10, 4), std::nullopt);
}

// Stride 12 for 2 pixels leaves 4 padding bytes (77) per row. The output swaps R and B, sets alpha
// to 255 whatever the fourth byte held (0, 9, 50), and packs the rows, which are 8 bytes each.
// Prefilling with 0xee shows any byte left unwritten.
TEST(PipeWireVideoLayout, RgbxBecomesPackedOpaqueBgra) {
  // Two rows of two pixels, each row padded by 4 bytes the copy must skip.
  const std::vector<std::uint8_t> rgbx = {1, 2, 3, 0,  4,  5,  6,  9, 77, 77, 77, 77,
                                          7, 8, 9, 50, 10, 11, 12, 0, 77, 77, 77, 77};
  std::vector<std::uint8_t> bgra(16, 0xee);
  rgbx_to_bgra(PictureView{rgbx.data(), 2, 2, 12, 4}, bgra.data());
  EXPECT_EQ(bgra, (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));
}

TEST(PipeWireFrameTime, TakesTheFirstStampOnTheSharedClockElseNow) {
  const double now_us = 5'000'000'000.0;  // well past boot, as on a machine that has run a while
  const std::int64_t now_ns = 5'000'000'000'000;
  struct Case {
    const char* what;
    std::optional<std::int64_t> header_ns, cycle_ns;
    double expected_us;
  };
  // The header stamp is taken only when it lies at or before now and less than a second older;
  // otherwise the cycle stamp is used, and now when neither qualifies. Nanoseconds become
  // microseconds: now_ns − 8,000,000 gives now_us − 8,000.
  const Case cases[] = {
      {"the header's stamp", now_ns - 8'000'000, now_ns - 2'000'000, now_us - 8'000},
      {"a header stamp from the producer's start: the cycle's", 16'666'667, now_ns - 2'000'000, now_us - 2'000},
      {"a header stamp ahead of now: the cycle's", now_ns + 50'000'000, now_ns - 3'000'000, now_us - 3'000},
      {"a header stamp over a second old: the cycle's", now_ns - 1'500'000'000, now_ns - 1'000'000, now_us - 1'000},
      {"no header: the cycle's", std::nullopt, now_ns - 4'000'000, now_us - 4'000},
      {"zero stamps: now", 0, 0, now_us},
      {"no stamps: now", std::nullopt, std::nullopt, now_us},
      {"both off the clock: now", 1'000, -5, now_us},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(frame_time_us(c.header_ns, c.cycle_ns, now_us), c.expected_us) << c.what;
}

// Portal response 0 is success and 1 is the user cancelling; any other code fails, naming the
// call, the code and the portal's text when it sent any.
TEST(PipeWirePortalAnswer, CancelIsPermissionDeniedOtherRefusalsFailWithThePortalsWord) {
  EXPECT_TRUE(response_outcome("Start", 0, "").ok());
  const Result<Done, CodedError> cancelled = response_outcome("Start", 1, "");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, ErrorCode::PermissionDenied);
  const Result<Done, CodedError> refused = response_outcome("Start", 2, "no screens to share");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, ErrorCode::Failed);
  EXPECT_NE(refused.error().message.find("Start"), std::string::npos) << refused.error().message;
  EXPECT_NE(refused.error().message.find("response 2: no screens to share"), std::string::npos)
      << refused.error().message;
  const Result<Done, CodedError> silent = response_outcome("SelectSources", 7, "");
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().code, ErrorCode::Failed);
  // With no text, the message ends at the bare code.
  EXPECT_NE(silent.error().message.find("(response 7)."), std::string::npos) << silent.error().message;
}

// KindSizes holds the screen size, then the window size, and each listed source takes the size of
// its kind. Bits other than the window bit, such as 4, change nothing.
TEST(PipeWirePortalSources, TheWindowSourceOnlyWhenThePortalSharesWindows) {
  const KindSizes sizes{1920, 1080, 800, 600};
  struct Listed {
    const char* id;
    SourceKind kind;
    bool primary;
    std::uint32_t width, height;
  };
  const Listed screen{"portal-screen", SourceKind::Display, true, 1920, 1080};
  const Listed window{"portal-window", SourceKind::Window, false, 800, 600};
  // [AvailableSourceTypes, the sources listed]
  const std::pair<std::uint32_t, std::vector<Listed>> cases[] = {
      {kMonitorSourceBit, {screen}},
      {kMonitorSourceBit | kWindowSourceBit | 4, {screen, window}},
      // The screen one is listed whatever the portal offers.
      {kWindowSourceBit, {screen, window}},
  };
  for (const auto& [types, expected] : cases) {
    SCOPED_TRACE(types);
    const std::vector<Source> sources = portal_sources(types, sizes);
    ASSERT_EQ(sources.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); i++) {
      EXPECT_EQ(sources[i].id, expected[i].id);
      EXPECT_EQ(sources[i].kind, expected[i].kind);
      EXPECT_EQ(sources[i].primary, expected[i].primary);
      EXPECT_EQ(sources[i].width, expected[i].width);
      EXPECT_EQ(sources[i].height, expected[i].height);
    }
  }

  // Only the exact ids map to a kind; a trailing space or another backend's id gives nullopt.
  EXPECT_EQ(portal_kind_of("portal-screen"), PortalKind::Screen);
  EXPECT_EQ(portal_kind_of("portal-window"), PortalKind::Window);
  EXPECT_EQ(portal_kind_of("x11-display-0"), std::nullopt);
  EXPECT_EQ(portal_kind_of("portal-screen "), std::nullopt);
}

// Each kind keeps one token, and a newer start replaces it. Sizes are also kept per kind: one
// never set reads 0, and setting one kind leaves the other's size as it was.
TEST(PipeWireChoiceMemory, EachKindKeepsItsOwnLatestTokenAndSize) {
  ChoiceMemory memory;
  EXPECT_EQ(memory.restore_token(PortalKind::Screen), std::nullopt);
  memory.after_start(PortalKind::Screen, "screen-1");
  memory.after_start(PortalKind::Window, "window-1");
  EXPECT_EQ(memory.restore_token(PortalKind::Screen), "screen-1");
  EXPECT_EQ(memory.restore_token(PortalKind::Window), "window-1");
  // Portals honour a token once and hand out a new one with each start.
  memory.after_start(PortalKind::Screen, "screen-2");
  EXPECT_EQ(memory.restore_token(PortalKind::Screen), "screen-2");
  // A start answered without a token leaves nothing to restore; an empty one is no token.
  memory.after_start(PortalKind::Screen, std::nullopt);
  EXPECT_EQ(memory.restore_token(PortalKind::Screen), std::nullopt);
  memory.after_start(PortalKind::Window, "");
  EXPECT_EQ(memory.restore_token(PortalKind::Window), std::nullopt);

  memory.remember_size(PortalKind::Window, 640, 480);
  KindSizes sizes = memory.sizes();
  EXPECT_EQ(sizes.window_width, 640u);
  EXPECT_EQ(sizes.window_height, 480u);
  EXPECT_EQ(sizes.screen_width, 0u);
  memory.remember_size(PortalKind::Screen, 1280, 720);
  sizes = memory.sizes();
  EXPECT_EQ(sizes.screen_width, 1280u);
  EXPECT_EQ(sizes.screen_height, 720u);
  EXPECT_EQ(sizes.window_width, 640u);
}

}  // namespace
}  // namespace tessorin::capture::linux_backend::pipewire
