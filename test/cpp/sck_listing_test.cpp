// Source ids, the shareable-content fetch and the listing of the ScreenCaptureKit backend.

#include <cmath>
#include <limits>
#include <optional>

#include "backends/macos/sck_errors.hpp"
#include "backends/macos/source_ids.hpp"
#include "sck_test_support.hpp"

namespace tessorin::capture::sck::sck_test {
namespace {

// A quiet NaN lets the window and display tests feed the backend geometry that compares false with
// every number.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kNotAllowed = "[PERMISSION_DENIED] Screen recording isn't allowed for Tessorin.";

// A valid id is the lowercase prefix sck-display- or sck-window-, then digits with at most one
// leading plus sign, and leading zeros are allowed. The value must fit in 32 bits, so 4294967295
// parses and 4294967296 does not. A minus sign, no digits, spaces or trailing characters all give
// nothing.
TEST(SckSourceIdTest, ParsesTheTwoPrefixesWithAnUnsigned32BitNumber) {
  const struct {
    std::string id;
    std::optional<SourceIdNumber> expected;
  } cases[] = {
      {"sck-display-1", SourceIdNumber{SourceIdKind::Display, 1}},
      {"sck-display-+7", SourceIdNumber{SourceIdKind::Display, 7}},
      {"sck-display-007", SourceIdNumber{SourceIdKind::Display, 7}},
      {"sck-display-0", SourceIdNumber{SourceIdKind::Display, 0}},
      {"sck-window-4294967295", SourceIdNumber{SourceIdKind::Window, 4294967295u}},
      {"sck-window-+4294967295", SourceIdNumber{SourceIdKind::Window, 4294967295u}},
      {"sck-window-4294967296", std::nullopt},
      {"sck-window-99999999999999999999", std::nullopt},
      {"sck-display--1", std::nullopt},
      {"sck-display-+-1", std::nullopt},
      {"sck-display-", std::nullopt},
      {"sck-window-", std::nullopt},
      {"sck-display-+", std::nullopt},
      {"sck-display-++1", std::nullopt},
      {"sck-display-1x", std::nullopt},
      {"sck-display- 1", std::nullopt},
      {"sck-display-1 ", std::nullopt},
      {"mock-display-1", std::nullopt},
      {"SCK-display-1", std::nullopt},
      {"sck-screen-1", std::nullopt},
      {"sck-display1", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<SourceIdNumber> parsed = parse_source_id(c.id);
    // Presence is compared first, so a wrong accept or reject fails with the id. The numbers are
    // compared only when both sides hold one.
    EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.id;
    if (parsed && c.expected) {
      EXPECT_TRUE(*parsed == *c.expected) << c.id;
    }
  }
}

// The writers produce the same prefixes the parser accepts, so every written id parses back to its
// kind and number.
TEST(SckSourceIdTest, WrittenIdsParseBack) {
  EXPECT_EQ(display_source_id(69733378), "sck-display-69733378");
  EXPECT_EQ(window_source_id(4294967295u), "sck-window-4294967295");
  EXPECT_TRUE(*parse_source_id(display_source_id(5)) == (SourceIdNumber{SourceIdKind::Display, 5}));
  EXPECT_TRUE(*parse_source_id(window_source_id(5)) == (SourceIdNumber{SourceIdKind::Window, 5}));
}

// Only -3801 turns into the fixed permission text, and its description is dropped. Every other
// code, including positive 3801 and 0, becomes [FAILED] followed by the description. An empty
// description leaves just the prefix and a space.
TEST(SckErrorFromNsErrorTest, DeclinedPermissionInAnyDomainOtherwiseTheDescription) {
  const struct {
    std::int64_t code;
    const char* description;
    const char* expected;
  } cases[] = {
      {-3801, "The user declined TCCs for application, window, display capture", kNotAllowed},
      {-3802, "Failed to start the stream", "[FAILED] Failed to start the stream"},
      {-3805, "Connection interrupted", "[FAILED] Connection interrupted"},
      {3801, "Positive code", "[FAILED] Positive code"},
      {0, "", "[FAILED] "},
  };
  for (const auto& c : cases) EXPECT_EQ(error_from_nserror({c.code, c.description}).text(), c.expected) << c.code;
}

using SckListingTest = SckTest;

// Every field is checked separately and tagged with the expected id, so a failure names the
// source. Scale uses a floating-point tolerance.
void expect_source(const Source& actual, const Source& expected) {
  EXPECT_EQ(actual.id, expected.id);
  EXPECT_EQ(actual.name, expected.name) << expected.id;
  EXPECT_EQ(actual.kind, expected.kind) << expected.id;
  EXPECT_EQ(actual.x, expected.x) << expected.id;
  EXPECT_EQ(actual.y, expected.y) << expected.id;
  EXPECT_EQ(actual.width, expected.width) << expected.id;
  EXPECT_EQ(actual.height, expected.height) << expected.id;
  EXPECT_DOUBLE_EQ(actual.scale, expected.scale) << expected.id;
  EXPECT_EQ(actual.primary, expected.primary) << expected.id;
}

TEST_F(SckListingTest, DisplaysAreNamedScaledAndMarkedPrimary) {
  mac_->set_displays({
      {1, {0, 0, 1440, 900}, true, DisplayModeWidths{2880, 1440}},
      {7, {1440, -200, 1920, 1080}, false, std::nullopt},
      {9, {-5e10, kNaN, 1e12, 899.9}, false, DisplayModeWidths{1000, 0}},
  });
  mac_->set_main_display_id(7);
  mac_->set_windows({});

  auto listed = backend().list_sources();
  ASSERT_TRUE(listed.ok()) << listed.error().text();
  const std::vector<Source> expected = {
      {"sck-display-1", "Built-in display", SourceKind::Display, 0, 0, 1440, 900, 2.0, false},
      {"sck-display-7", "Display 2", SourceKind::Display, 1440, -200, 1920, 1080, 1.0, true},
      {"sck-display-9", "Display 3", SourceKind::Display, std::numeric_limits<std::int32_t>::min(), 0,
       std::numeric_limits<std::uint32_t>::max(), 899, 1.0, false},
  };
  ASSERT_EQ(listed.value().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) expect_source(listed.value()[i], expected[i]);
  // Desktop windows and windows off screen are never asked for.
  EXPECT_EQ(mac_->content_requests(), (std::vector<std::pair<bool, bool>>{{true, true}}));
}

// A window is dropped if it is under 64 points in either dimension. A NaN width fails that
// comparison and so is kept. A window is also dropped if it sits on a layer other than 0 or if the
// host process owns it. The name is Application: Title. It falls back to the application alone
// when the title is empty or missing, and to the title alone when there is no owner. With nothing
// left, the window is not listed.
TEST_F(SckListingTest, WindowRules) {
  const SimApp app{500, "Editor"};
  const SimApp host{kHostProcessId, "Tessorin"};
  const SimApp nameless{502, ""};
  const struct {
    const char* what;
    SimWindow window;
    std::optional<std::string> name;  // nothing: not listed
  } cases[] = {
      {"63 points wide", {20, {0, 0, 63, 200}, "T", 0, true, false, app}, std::nullopt},
      {"63 points high", {20, {0, 0, 200, 63}, "T", 0, true, false, app}, std::nullopt},
      {"64 by 64 points", {20, {0, 0, 64, 64}, "T", 0, true, false, app}, "Editor: T"},
      {"NaN width", {20, {0, 0, kNaN, 64}, "T", 0, true, false, app}, "Editor: T"},
      {"not on the normal layer", {20, {0, 0, 500, 500}, "T", 3, true, false, app}, std::nullopt},
      {"owned by the host", {20, {0, 0, 1000, 1000}, "Recorder", 0, true, false, host}, std::nullopt},
      {"title and application", {20, {0, 0, 500, 500}, "Notes", 0, true, false, app}, "Editor: Notes"},
      {"empty title", {20, {0, 0, 500, 500}, "", 0, true, false, app}, "Editor"},
      {"no title", {20, {0, 0, 500, 500}, std::nullopt, 0, true, false, app}, "Editor"},
      {"no owning application", {20, {0, 0, 500, 500}, "Notes", 0, true, false, std::nullopt}, "Notes"},
      {"neither title nor owner", {20, {0, 0, 500, 500}, std::nullopt, 0, true, false, std::nullopt}, std::nullopt},
      {"empty title, nameless owner", {20, {0, 0, 500, 500}, "", 0, true, false, nameless}, std::nullopt},
  };
  for (const auto& c : cases) {
    mac_->set_windows({c.window});
    auto listed = backend().list_sources();
    ASSERT_TRUE(listed.ok()) << c.what;
    const std::vector<Source>& sources = listed.value();
    // Only the one test window varies, so the listing is the standard displays plus one entry if
    // that window survives.
    ASSERT_EQ(sources.size(), standard_displays().size() + (c.name ? 1 : 0)) << c.what;
    if (c.name) {
      EXPECT_EQ(sources.back().name, *c.name) << c.what;
    }
  }
}

// All displays come first, then the windows in the order the framework gave them.
TEST_F(SckListingTest, WindowRecordsFollowTheDisplaysInTheFrameworksOrder) {
  auto listed = backend().list_sources();
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed.value().size(), 4u);
  EXPECT_EQ(listed.value()[0].id, "sck-display-1");
  EXPECT_EQ(listed.value()[1].id, "sck-display-2");
  expect_source(listed.value()[2],
                {"sck-window-10", "Editor: Notes", SourceKind::Window, 100, 120, 801, 601, 1.0, false});
  expect_source(listed.value()[3], {"sck-window-11", "Mail: Inbox", SourceKind::Window, 50, 60, 400, 300, 1.0, false});
}

TEST_F(SckListingTest, ExcludedWindowsLeaveTheListingAndDisplaysStay) {
  // The lambda uses EXPECT rather than ASSERT, because a gtest ASSERT can only return from a
  // function returning void.
  auto ids = [&] {
    std::vector<std::string> out;
    auto listed = backend().list_sources();
    EXPECT_TRUE(listed.ok());
    if (listed.ok()) {
      for (const Source& source : listed.value()) out.push_back(source.id);
    }
    return out;
  };
  backend().exclude_window(10);
  // Exclusions apply only to window entries, so window number 1 does not remove display 1.
  backend().exclude_window(1);  // a window number that is also a display id
  EXPECT_EQ(ids(), (std::vector<std::string>{"sck-display-1", "sck-display-2", "sck-window-11"}));
  backend().include_window(10);
  EXPECT_EQ(ids(), (std::vector<std::string>{"sck-display-1", "sck-display-2", "sck-window-10", "sck-window-11"}));
}

// A declined code and an answer with neither content nor error both report the permission text. An
// answer that never comes times out.
TEST_F(SckListingTest, ContentFailures) {
  const struct {
    const char* what;
    sim::ContentAnswer answer;
    std::int64_t code;
    const char* description;
    const char* expected;
  } cases[] = {
      {"declined", sim::ContentAnswer::Error, -3801, "The user declined", kNotAllowed},
      {"other error", sim::ContentAnswer::Error, -3805, "Connection interrupted", "[FAILED] Connection interrupted"},
      {"neither content nor error", sim::ContentAnswer::Neither, 0, "", kNotAllowed},
      {"no answer", sim::ContentAnswer::Never, 0, "", "[FAILED] Listing displays timed out"},
  };
  settings_.content_time_limit = kShortLimit;
  for (const auto& c : cases) {
    mac_->answer_content_with(c.answer, {c.code, c.description});
    auto listed = backend().list_sources();
    ASSERT_FALSE(listed.ok()) << c.what;
    EXPECT_EQ(listed.error().text(), c.expected) << c.what;
  }
}

// The held request is answered after the backend has already reported the timeout. An empty
// unreleased list shows that the content arriving late is released rather than leaked.
TEST_F(SckListingTest, AnAnswerAfterTheTimeLimitIsDroppedAndItsContentReleased) {
  settings_.content_time_limit = kShortLimit;
  mac_->answer_content_with(sim::ContentAnswer::Never);
  auto listed = backend().list_sources();
  ASSERT_FALSE(listed.ok());
  EXPECT_EQ(listed.error().text(), "[FAILED] Listing displays timed out");
  mac_->answer_held_content_requests();
  mac_->drain();
  EXPECT_EQ(mac_->unreleased_objects(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tessorin::capture::sck::sck_test
