#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "backends/macos/event_record.hpp"
#include "backends/macos/quartz_event.hpp"
#include "backends/macos/scroll_steps.hpp"
#include "backends/macos/tap_switch_offs.hpp"
#include "batch_order.hpp"
#include "event_collector.hpp"
#include "key_names.hpp"
#include "key_text.hpp"
#include "modifier_glyphs.hpp"

namespace tessorin::input {
namespace {

// A system event with chosen location, fields and flags.
class FakeEvent final : public quartz::EventView {
 public:
  double x = 0;
  double y = 0;
  std::int64_t key_code = 0;
  std::int64_t axis1 = 0;
  std::int64_t axis2 = 0;
  bool continuous = false;
  double fixed_axis1 = 0;
  double fixed_axis2 = 0;
  std::uint64_t flag_bits = 0;

  quartz::Location location() const override { return {x, y}; }
  std::int64_t integer_field(std::uint32_t field) const override {
    switch (field) {
      case quartz::kKeyCodeField:
        return key_code;
      case quartz::kScrollVerticalLinesField:
        return axis1;
      case quartz::kScrollHorizontalLinesField:
        return axis2;
      case quartz::kScrollIsContinuousField:
        return continuous ? 1 : 0;
      default:
        ADD_FAILURE() << "unexpected integer field " << field;
        return 0;
    }
  }
  double double_field(std::uint32_t field) const override {
    switch (field) {
      case quartz::kScrollVerticalFixedPtField:
        return fixed_axis1;
      case quartz::kScrollHorizontalFixedPtField:
        return fixed_axis2;
      default:
        ADD_FAILURE() << "unexpected double field " << field;
        return 0;
    }
  }
  std::uint64_t flags() const override { return flag_bits; }
};

// One event as the first of a session.
std::optional<InputEvent> record_of(std::uint32_t type, const quartz::EventView& event) {
  ScrollSteps scroll;
  return record_from_system_event(type, event, scroll);
}

InputEvent event(InputEventKind kind, double timestamp_us, double x = 0, double y = 0) {
  InputEvent e;
  e.kind = kind;
  e.timestamp_us = timestamp_us;
  e.x = x;
  e.y = y;
  return e;
}

TEST(KeyNames, EveryNamedCodeAndNothingElse) {
  const std::vector<std::pair<std::uint64_t, std::string>> named = {
      {0, "A"},        {1, "S"},        {2, "D"},          {3, "F"},    {4, "H"},        {5, "G"},
      {6, "Z"},        {7, "X"},        {8, "C"},          {9, "V"},    {11, "B"},       {12, "Q"},
      {13, "W"},       {14, "E"},       {15, "R"},         {16, "Y"},   {17, "T"},       {18, "1"},
      {19, "2"},       {20, "3"},       {21, "4"},         {22, "6"},   {23, "5"},       {24, "="},
      {25, "9"},       {26, "7"},       {27, "-"},         {28, "8"},   {29, "0"},       {30, "]"},
      {31, "O"},       {32, "U"},       {33, "["},         {34, "I"},   {35, "P"},       {36, "Enter"},
      {37, "L"},       {38, "J"},       {39, "\x27"},      {40, "K"},   {41, ";"},       {42, "\x5C"},
      {43, ","},       {44, "/"},       {45, "N"},         {46, "M"},   {47, "."},       {48, "Tab"},
      {49, "Space"},   {50, "\x60"},    {51, "Backspace"}, {53, "Esc"}, {117, "Delete"}, {123, "\u2190"},
      {124, "\u2192"}, {125, "\u2193"}, {126, "\u2191"},
  };
  ASSERT_EQ(named.size(), 57u);
  for (const auto& [code, name] : named) {
    const auto found = key_name(code);
    ASSERT_TRUE(found.has_value()) << "code " << code;
    EXPECT_EQ(*found, name) << "code " << code;
  }

  int named_codes = 0;
  for (std::uint64_t code = 0; code <= 126; ++code) named_codes += key_name(code).has_value() ? 1 : 0;
  EXPECT_EQ(named_codes, 57);

  const std::uint64_t unnamed[] = {10,  52,  54,  63,  96,  116,
                                   118, 122, 127, 128, 255, std::numeric_limits<std::uint64_t>::max()};
  for (std::uint64_t code : unnamed) {
    EXPECT_FALSE(key_name(code).has_value()) << "code " << code;
  }
}

TEST(KeyRecords, GlyphsComeInFixedOrderBeforeTheName) {
  struct Case {
    std::int64_t code;
    std::uint64_t flags;
    std::string text;
  };
  const Case cases[] = {
      {0, kCommandFlag | kShiftFlag, "\u21E7\u2318A"},  // ⇧⌘A
      {0, 0x10000, "A"},                                // caps lock adds nothing
      {8, kCommandFlag, "\u2318C"},                     // ⌘C
      {117, kControlFlag | kOptionFlag, "\u2303\u2325Delete"},
      {21, kShiftFlag, "\u21E74"},  // the physical key, not the typed character
      {49, 0, "Space"},
      {123, kShiftFlag | kCommandFlag, "\u21E7\u2318\u2190"},
      {0, kCommandFlag | kShiftFlag | kOptionFlag | kControlFlag | 0x800000 | 0x10000 | 0xFF,
       "\u2303\u2325\u21E7\u2318A"},
  };
  for (const Case& c : cases) {
    FakeEvent source;
    source.key_code = c.code;
    source.flag_bits = c.flags;
    source.x = 12.25;
    source.y = -40.5;
    const auto record = record_of(quartz::kKeyDown, source);
    ASSERT_TRUE(record.has_value()) << c.text;
    EXPECT_EQ(record->kind, InputEventKind::Key);
    EXPECT_EQ(record->key, c.text);
    EXPECT_EQ(record->x, 12.25);
    EXPECT_EQ(record->y, -40.5);
    EXPECT_EQ(record->button, 0);
    EXPECT_EQ(record->dx, 0);
    EXPECT_EQ(record->dy, 0);
    EXPECT_GT(record->timestamp_us, 0);
  }
}

TEST(KeyRecords, UnnamedKeysGiveNoRecord) {
  for (std::int64_t code : {10, 52, 96, 127, 300, -1}) {
    FakeEvent source;
    source.key_code = code;
    source.flag_bits = kCommandFlag;
    EXPECT_FALSE(record_of(quartz::kKeyDown, source).has_value()) << "code " << code;
  }
}

TEST(KeyText, CharacterIsUpperCasedWithFullUnicodeRules) {
  struct Case {
    char32_t character;
    std::string upper;
  };
  const Case cases[] = {
      {U'k', "K"},
      {U'K', "K"},
      {U'1', "1"},
      {U'\u00E9', "\u00C9"},              // é
      {U'\u00FF', "\u0178"},              // ÿ
      {U'\u00DF', "SS"},                  // ß
      {U'\u0149', "\u02BCN"},             // ŉ
      {U'\u01C5', "\u01C4"},              // ǅ, title case
      {U'\u0390', "\u0399\u0308\u0301"},  // ΐ, three code points
      {U'\uFB03', "FFI"},                 // ﬃ
      {U'\u2318', "\u2318"},              // no case
      {U'\U00010428', "\U00010400"},      // Deseret, four bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(key_text_from_character({kCommandGlyph}, c.character), "\u2318" + c.upper)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
  }
  EXPECT_EQ(key_text_from_character({}, U'k'), "K");
  EXPECT_EQ(key_text_from_name({kShiftGlyph, kCommandGlyph}, "A"), "\u21E7\u2318A");
}

TEST(MouseRecords, ButtonsAreNumberedLeftRightOther) {
  struct Case {
    std::uint32_t type;
    InputEventKind kind;
    std::uint8_t button;
  };
  const Case cases[] = {
      {quartz::kLeftMouseDown, InputEventKind::Down, 0},  {quartz::kLeftMouseUp, InputEventKind::Up, 0},
      {quartz::kRightMouseDown, InputEventKind::Down, 1}, {quartz::kRightMouseUp, InputEventKind::Up, 1},
      {quartz::kOtherMouseDown, InputEventKind::Down, 2}, {quartz::kOtherMouseUp, InputEventKind::Up, 2},
  };
  for (const Case& c : cases) {
    FakeEvent source;
    source.x = -1920.75;  // a display left of the main one; positions pass through unrounded
    source.y = 10.5;
    source.key_code = 0;  // not read for buttons: a middle and a fifth button look the same
    const auto record = record_of(c.type, source);
    ASSERT_TRUE(record.has_value()) << "type " << c.type;
    EXPECT_EQ(record->kind, c.kind) << "type " << c.type;
    EXPECT_EQ(record->button, c.button) << "type " << c.type;
    EXPECT_EQ(record->x, -1920.75);
    EXPECT_EQ(record->y, 10.5);
    EXPECT_TRUE(record->key.empty());
  }
}

TEST(MouseRecords, ScrollAmountsHaveTheOppositeSignOfTheSystemDeltas) {
  struct Case {
    std::int64_t axis1;
    std::int64_t axis2;
    double dy;
    double dx;
  };
  const Case cases[] = {
      {2, -1, -2, 1},
      {-3, 0, 3, 0},
      {0, 7, 0, -7},
      {std::numeric_limits<std::int64_t>::min(), 0, 9223372036854775808.0, 0},
  };
  for (const Case& c : cases) {
    FakeEvent source;
    source.axis1 = c.axis1;
    source.axis2 = c.axis2;
    source.x = 5;
    source.y = 6;
    const auto record = record_of(quartz::kScrollWheel, source);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->kind, InputEventKind::Scroll);
    EXPECT_EQ(record->dy, c.dy) << c.axis1;
    EXPECT_EQ(record->dx, c.dx) << c.axis2;
    // No delta reads as +0, never -0, in JavaScript.
    if (c.dy == 0) {
      EXPECT_FALSE(std::signbit(record->dy));
    }
    if (c.dx == 0) {
      EXPECT_FALSE(std::signbit(record->dx));
    }
    EXPECT_EQ(record->button, 0);
    EXPECT_EQ(record->x, 5);
    EXPECT_EQ(record->y, 6);
  }
}

// A wheel's events carry whole lines; a trackpad's (continuous, with momentum) mostly carry 0
// there and move by fractions of a line in the fixed-point fields, which add up to steps.
TEST(MouseRecords, WheelAndTrackpadScrollingGiveWholeLineStepsAndNeverAnEmptyOne) {
  struct Scroll {
    bool continuous;
    std::int64_t lines_vertical;
    std::int64_t lines_horizontal;
    double fixed_vertical;
    double fixed_horizontal;
  };
  struct Step {
    double dx;
    double dy;
    bool operator==(const Step&) const = default;
  };
  auto wheel = [](std::int64_t vertical, std::int64_t horizontal = 0) {
    return Scroll{false, vertical, horizontal, 0, 0};
  };
  auto trackpad = [](double vertical, double horizontal = 0) { return Scroll{true, 0, 0, vertical, horizontal}; };
  struct Case {
    const char* name;
    std::vector<Scroll> events;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"wheel notches", {wheel(1), wheel(-2, 1)}, {{0, -1}, {-1, 2}}},
      {"a wheel event without lines", {wheel(0, 0)}, {}},
      {"trackpad fractions add up to lines",
       {trackpad(0.4), trackpad(0.4), trackpad(0.4), trackpad(0.4), trackpad(0.4)},
       {{0, -1}, {0, -1}}},
      {"trackpad line fields are not read", {Scroll{true, 1, 1, 0.3, 0}, Scroll{true, 1, 1, 0.3, 0}}, {}},
      {"a flick of several lines keeps its rest", {trackpad(3.75), trackpad(0.25)}, {{0, -3}, {0, -1}}},
      {"both axes on their own", {trackpad(0.6, -0.6), trackpad(0.6, -0.3), trackpad(0, -0.3)}, {{0, -1}, {1, 0}}},
      {"turning round drops the rest", {trackpad(0.9), trackpad(-0.5), trackpad(-0.6)}, {{0, 1}}},
      {"a wheel drops the trackpad's rest", {trackpad(0.9), wheel(1), trackpad(0.2)}, {{0, -1}}},
      {"momentum dying away", {trackpad(-0.02), trackpad(-0.01), trackpad(-0.005)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollSteps scroll;
    std::vector<Step> steps;
    for (const Scroll& e : c.events) {
      FakeEvent source;
      source.continuous = e.continuous;
      source.axis1 = e.lines_vertical;
      source.axis2 = e.lines_horizontal;
      source.fixed_axis1 = e.fixed_vertical;
      source.fixed_axis2 = e.fixed_horizontal;
      const auto record = record_from_system_event(quartz::kScrollWheel, source, scroll);
      if (!record) continue;
      EXPECT_EQ(record->kind, InputEventKind::Scroll);
      EXPECT_FALSE(record->dx == 0 && record->dy == 0) << "an empty scroll record";
      steps.push_back({record->dx, record->dy});
    }
    EXPECT_EQ(steps, c.steps);
  }
}

// The system takes the tap away when it switches it off 5 times within the window.
TEST(TapSwitchOffs, OnlyFiveWithinTheWindowGiveTheTapUp) {
  struct Case {
    const char* name;
    std::vector<double> at_us;
    std::vector<bool> switched_back_on;
  };
  const Case cases[] = {
      {"now and then", {0, 400'000, 800'000, 1'200'000, 1'600'000, 2'000'000}, {true, true, true, true, true, true}},
      {"five at once", {0, 1, 2, 3, 4}, {true, true, true, true, false}},
      {"the fifth just inside", {0, 100, 200, 300, 999'999}, {true, true, true, true, false}},
      {"the fifth a whole window after the first", {0, 100, 200, 300, 1'000'000}, {true, true, true, true, true}},
      {"a burst after a quiet spell",
       {0, 5'000'000, 5'000'001, 5'000'002, 5'000'003, 5'000'004},
       {true, true, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TapSwitchOffs switch_offs(1e6);
    std::vector<bool> got;
    for (double at : c.at_us) got.push_back(switch_offs.switch_back_on(at));
    EXPECT_EQ(got, c.switched_back_on);
  }
}

TEST(MouseRecords, OtherEventTypesAreIgnored) {
  // null, mouse moved, dragged, key up, flags changed, tap disabled by timeout / user input
  for (std::uint32_t type : {0u, 5u, 6u, 7u, 11u, 12u, 27u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    FakeEvent source;
    source.key_code = 0;
    EXPECT_FALSE(record_of(type, source).has_value()) << "type " << type;
  }
}

std::vector<InputEventKind> kinds_of(const std::vector<InputEvent>& batch) {
  std::vector<InputEventKind> kinds;
  for (const InputEvent& e : batch) kinds.push_back(e.kind);
  return kinds;
}

TEST(BatchOrder, SortsByTimeAndKeepsRecordedOrderOnTies) {
  using K = InputEventKind;
  std::vector<InputEvent> batch = {event(K::Scroll, 20), event(K::Down, 10), event(K::Move, 20)};
  order_batch(batch);
  EXPECT_EQ(kinds_of(batch), (std::vector<K>{K::Down, K::Scroll, K::Move}));

  // Many ties: the x coordinate records the original position.
  std::vector<InputEvent> ties;
  for (int i = 0; i < 40; ++i) ties.push_back(event(K::Move, i % 2 == 0 ? 5.0 : 1.0, i));
  order_batch(ties);
  std::vector<double> order;
  for (const InputEvent& e : ties) order.push_back(e.x);
  std::vector<double> expected;
  for (int i = 1; i < 40; i += 2) expected.push_back(i);
  for (int i = 0; i < 40; i += 2) expected.push_back(i);
  EXPECT_EQ(order, expected);
}

TEST(BatchOrder, ComparesTimestampsByTotalOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<InputEvent> batch = {
      event(InputEventKind::Move, nan, 0),  event(InputEventKind::Move, 0.0, 1),  event(InputEventKind::Move, -0.0, 2),
      event(InputEventKind::Move, inf, 3),  event(InputEventKind::Move, -nan, 4), event(InputEventKind::Move, -inf, 5),
      event(InputEventKind::Move, -1.5, 6), event(InputEventKind::Move, 1.5, 7),
  };
  order_batch(batch);
  std::vector<double> order;
  for (const InputEvent& e : batch) order.push_back(e.x);
  EXPECT_EQ(order, (std::vector<double>{4, 5, 6, 2, 1, 7, 3, 0}));
}

TEST(CursorSampling, MovesOnlyWhenThePositionChanges) {
  EventCollector collector;
  EXPECT_TRUE(collector.sample_cursor(100, 200, 1));   // nothing known yet
  EXPECT_FALSE(collector.sample_cursor(100, 200, 2));  // same spot
  EXPECT_TRUE(collector.sample_cursor(100, 201, 4));

  // A click where the cursor rests: down and up, no move.
  collector.record(event(InputEventKind::Down, 5, 100, 201));
  collector.record(event(InputEventKind::Up, 6, 100, 201));
  EXPECT_FALSE(collector.sample_cursor(100, 201, 7));

  // A click elsewhere sets the last-known position: sampling there adds nothing.
  collector.record(event(InputEventKind::Down, 8, 300, 50));
  EXPECT_FALSE(collector.sample_cursor(300, 50, 9));

  const std::vector<InputEvent> batch = collector.take_batch();
  using K = InputEventKind;
  EXPECT_EQ(kinds_of(batch), (std::vector<K>{K::Move, K::Move, K::Down, K::Up, K::Down}));
  EXPECT_EQ(batch[1].y, 201);
  EXPECT_EQ(batch[1].timestamp_us, 4);
  EXPECT_TRUE(collector.take_batch().empty());

  // The position outlives the flush.
  EXPECT_FALSE(collector.sample_cursor(300, 50, 10));
  EXPECT_TRUE(collector.take_batch().empty());
}

TEST(CursorSampling, EqualDoublesNeverDiffer) {
  EventCollector collector;
  EXPECT_TRUE(collector.sample_cursor(0.0, 10, 1));
  EXPECT_FALSE(collector.sample_cursor(-0.0, 10, 2));
}

}  // namespace
}  // namespace tessorin::input
