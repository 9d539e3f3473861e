/*
 * Tests two helpers of the Linux input backend that run without an X server. key_label maps a
 * keysym and its character to an optional label, which is either a name or a character. record_for
 * turns a raw event into an optional InputEvent and updates a caller-owned set of held buttons.
 * The second test feeds one ordered sequence through a single set, so each expected result for a
 * release depends on the presses before it.
 */
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <set>

#include "backends/linux/keysym_names.hpp"
#include "backends/linux/raw_events.hpp"

namespace tessorin::input::linux_backend {
namespace {

// Flattening the variant to text lets one EXPECT_EQ compare all three outcomes and print readable
// failures.
std::string describe(const std::optional<KeyLabel>& label) {
  if (!label) return "(none)";
  if (const auto* name = std::get_if<std::string_view>(&*label)) return "name " + std::string(*name);
  // The code point is printed in decimal, so 'a' appears as U+97 rather than U+61.
  return "character U+" + std::to_string(static_cast<std::uint32_t>(std::get<char32_t>(*label)));
}

TEST(KeyLabelTest, NamedKeysCharactersAndUnnamedKeysFollowTheMacOSNaming) {
  struct Case {
    std::uint32_t keysym;
    char32_t character;
    std::string expected;
  };
  const Case cases[] = {
      {XKB_KEY_Return, U'\r', "name Enter"},
      {XKB_KEY_ISO_Left_Tab, 0, "name Tab"},
      {XKB_KEY_space, U' ', "name Space"},
      {XKB_KEY_BackSpace, U'\b', "name Backspace"},
      {XKB_KEY_Escape, 0x1B, "name Esc"},
      {XKB_KEY_Delete, 0x7F, "name Delete"},
      {XKB_KEY_Left, 0, "name \u2190"},
      {XKB_KEY_Up, 0, "name \u2191"},
      {XKB_KEY_a, U'a', "character U+97"},
      {XKB_KEY_4, U'4', "character U+52"},
      {XKB_KEY_grave, U'`', "character U+96"},
      {XKB_KEY_eacute, U'é', "character U+233"},
      {XKB_KEY_ssharp, U'ß', "character U+223"},
      // Keypad, function, modifier and navigation keys stay unnamed, as on macOS.
      {XKB_KEY_KP_1, U'1', "(none)"},
      {XKB_KEY_KP_Enter, U'\r', "(none)"},
      {XKB_KEY_F5, 0, "(none)"},
      {XKB_KEY_Shift_L, 0, "(none)"},
      {XKB_KEY_Home, 0, "(none)"},
  };
  for (const Case& c : cases) {
    // The keysym is printed in hex, the form the xkbcommon keysym constants are written in.
    EXPECT_EQ(describe(key_label(c.keysym, c.character)), c.expected) << "keysym 0x" << std::hex << c.keysym;
  }
}

TEST(RawRecordTest, ButtonsScrollStepsAndDuplicateReleases) {
  struct Case {
    RawEventType type;
    std::uint32_t detail;
    std::optional<InputEvent> expected;
  };
  // Every expected event carries x 12, y 34 and timestamp 5, the same values passed to record_for
  // below.
  auto event = [](InputEventKind kind, std::uint8_t button, double dx, double dy) {
    InputEvent record;
    record.kind = kind;
    record.button = button;
    record.dx = dx;
    record.dy = dy;
    record.x = 12.0;
    record.y = 34.0;
    record.timestamp_us = 5.0;
    return std::optional<InputEvent>(record);
  };
  // In sequence, sharing the set of buttons held.
  const Case sequence[] = {
      {RawEventType::ButtonPress, 1, event(InputEventKind::Down, kLeftButton, 0, 0)},
      {RawEventType::ButtonRelease, 1, event(InputEventKind::Up, kLeftButton, 0, 0)},
      {RawEventType::ButtonRelease, 1, std::nullopt},  // the duplicate
      {RawEventType::ButtonPress, 3, event(InputEventKind::Down, kRightButton, 0, 0)},
      {RawEventType::ButtonPress, 2, event(InputEventKind::Down, kOtherButton, 0, 0)},
      {RawEventType::ButtonPress, 9, event(InputEventKind::Down, kOtherButton, 0, 0)},
      {RawEventType::ButtonRelease, 9, event(InputEventKind::Up, kOtherButton, 0, 0)},
      {RawEventType::ButtonPress, 4, event(InputEventKind::Scroll, 0, 0, -1)},
      {RawEventType::ButtonPress, 5, event(InputEventKind::Scroll, 0, 0, 1)},
      {RawEventType::ButtonPress, 6, event(InputEventKind::Scroll, 0, -1, 0)},
      {RawEventType::ButtonPress, 7, event(InputEventKind::Scroll, 0, 1, 0)},
      {RawEventType::ButtonRelease, 4, std::nullopt},  // a wheel step is reported once
      {RawEventType::ButtonRelease, 7, std::nullopt},
      {RawEventType::ButtonRelease, 8, std::nullopt},  // never pressed in this session
      {RawEventType::Motion, 0, std::nullopt},
      {RawEventType::KeyPress, 38, std::nullopt},  // keys not asked for
  };
  // One set is shared across the whole loop, so reordering the cases changes the results. Buttons
  // 4 to 7 give scroll steps of −1 or +1 on a press and nothing on a release. A release of a
  // button not in the set, such as the second release of 1 or the release of 8, gives no event.
  std::set<std::uint32_t> held;
  for (const Case& c : sequence) {
    SCOPED_TRACE("type " + std::to_string(static_cast<int>(c.type)) + " detail " + std::to_string(c.detail));
    EXPECT_EQ(record_for(RawEvent{c.type, c.detail, 5.0}, 12.0, 34.0, held, nullptr), c.expected);
  }
  // 1 and 9 were released, and the scroll buttons never entered the set, so only 2 and 3 are still
  // held.
  EXPECT_EQ(held, (std::set<std::uint32_t>{2, 3}));
}

}  // namespace
}  // namespace tessorin::input::linux_backend
