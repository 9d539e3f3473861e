#include "cycle_script.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "batch_order.hpp"
#include "cursor_path.hpp"
#include "key_text.hpp"
#include "modifier_glyphs.hpp"

namespace tessorin::input::mock {
namespace {

struct ButtonStep {
  double time_ms;
  InputEventKind kind;
  double x;
  double y;
};

// Three clicks near the top-right stop, then two near the bottom-left one.
constexpr std::array<ButtonStep, 10> kButtonSteps = {{
    {1000, InputEventKind::Down, 1380, 320},
    {1080, InputEventKind::Up, 1380, 320},
    {1250, InputEventKind::Down, 1384, 326},
    {1330, InputEventKind::Up, 1384, 326},
    {1500, InputEventKind::Down, 1376, 318},
    {1580, InputEventKind::Up, 1376, 318},
    {3000, InputEventKind::Down, 420, 760},
    {3080, InputEventKind::Up, 420, 760},
    {3200, InputEventKind::Down, 424, 764},
    {3280, InputEventKind::Up, 424, 764},
}};
constexpr double kScrollMs = 2000;
constexpr double kScrollDy = 3;
constexpr double kKeyMs = 2300;

// floor(ms / cycle) as a signed 64-bit cycle number: not-a-number gives 0, too large the
// largest integer (where the walk over cycles stops).
std::int64_t cycle_of(double ms) {
  const double cycle = std::floor(ms / kCycleMs);
  if (std::isnan(cycle)) return 0;
  constexpr double kTooLarge = 9223372036854775808.0;  // 2^63
  if (cycle >= kTooLarge) return std::numeric_limits<std::int64_t>::max();
  if (cycle < -kTooLarge) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(cycle);
}

InputEvent event_at(InputEventKind kind, CursorPoint at) {
  InputEvent event;
  event.kind = kind;
  event.x = at.x;
  event.y = at.y;
  return event;
}

// The entries of cycle `cycle`, in generation order: buttons, scroll, key.
void append_cycle(std::int64_t cycle, bool keys, double prev_ms, double cur_ms, std::vector<ScriptEntry>& out) {
  const double cycle_start = static_cast<double>(cycle) * kCycleMs;
  auto keep = [&](double offset_ms, InputEvent event) {
    const double time = cycle_start + offset_ms;
    if (prev_ms <= time && time < cur_ms) out.push_back({time, std::move(event)});
  };

  for (const ButtonStep& step : kButtonSteps) keep(step.time_ms, event_at(step.kind, {step.x, step.y}));

  InputEvent scroll = event_at(InputEventKind::Scroll, cursor_path(kScrollMs));
  scroll.dy = kScrollDy;
  keep(kScrollMs, std::move(scroll));

  if (keys) {
    InputEvent key = event_at(InputEventKind::Key, cursor_path(kKeyMs));
    key.key = key_text_from_character({kCommandGlyph}, U'k');
    keep(kKeyMs, std::move(key));
  }
}

}  // namespace

std::vector<ScriptEntry> script_window(double prev_ms, double cur_ms, bool keys) {
  std::vector<ScriptEntry> entries;
  const std::int64_t first = cycle_of(prev_ms);
  const std::int64_t last = cycle_of(cur_ms);
  for (std::int64_t cycle = first; cycle <= last; ++cycle) {
    append_cycle(cycle, keys, prev_ms, cur_ms, entries);
    if (cycle == std::numeric_limits<std::int64_t>::max()) break;
  }

  // Same ordering rule as a batch: by time, stable, on the doubles' total order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScriptEntry& a, const ScriptEntry& b) { return total_order_less(a.time_ms, b.time_ms); });
  return entries;
}

}  // namespace tessorin::input::mock
