// A test addon that hands a fixed table of input batches to the input addon's sink, so the event
// objects that reach onEvents can be compared with and without the JavaScript batch builder:
//   replay(onEvents, onError)   queues every batch of the table; returns how many reach onEvents
//                               (the empty one is skipped);
//   installBatchBuilder(build)  as the input addon's, which input.js calls.
#include <node_api.h>

#include <cmath>
#include <limits>
#include <string>

#include "channel_sink.hpp"
#include "environment.hpp"
#include "js_batch_builder.hpp"
#include "napi/addon_module.hpp"
#include "napi/js_values.hpp"
#include "replay_export.hpp"

namespace tessorin::input {
namespace {

InputEvent event(InputEventKind kind, double x, double y, double timestamp_us, std::uint8_t button = 0, double dx = 0,
                 double dy = 0, std::string key = {}) {
  InputEvent made;
  made.kind = kind;
  made.x = x;
  made.y = y;
  made.timestamp_us = timestamp_us;
  made.button = button;
  made.dx = dx;
  made.dy = dy;
  made.key = std::move(key);
  return made;
}

// A run of moves, long enough to outgrow what the builder first packs into.
InputBatch moves(int count, double start_us) {
  InputBatch batch;
  for (int i = 0; i < count; ++i) batch.push_back(event(InputEventKind::Move, i * 0.5, -i, start_us + i));
  return batch;
}

std::vector<InputBatch> batches() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  return {
      {event(InputEventKind::Move, 960, 540, 1000.25)},
      // Every kind, every button, scroll amounts both ways.
      {event(InputEventKind::Down, 10, 20, 1001, kLeftButton), event(InputEventKind::Up, 10, 20, 1002, kLeftButton),
       event(InputEventKind::Down, 11, 21, 1003, kRightButton), event(InputEventKind::Up, 11, 21, 1004, kRightButton),
       event(InputEventKind::Down, 12, 22, 1005, kOtherButton), event(InputEventKind::Up, 12, 22, 1006, kOtherButton),
       event(InputEventKind::Scroll, 5, 6, 1007, 0, -1.5, 3), event(InputEventKind::Scroll, 5, 6, 1008, 0, 0, -120)},
      // Key texts: glyphs and letters, one outside the Basic Multilingual Plane; a key event
      // without text, and text on an event of another kind, go as the event has them.
      {event(InputEventKind::Key, 843, 564, 1009, 0, 0, 0, "\u2303\u2325\u21e7\u2318K"),
       event(InputEventKind::Move, 844, 565, 1010), event(InputEventKind::Key, 844, 565, 1011, 0, 0, 0, "Space"),
       event(InputEventKind::Key, 844, 565, 1012),
       event(InputEventKind::Key, 844, 565, 1013, 0, 0, 0, "\xf0\x9f\x98\x80"),
       event(InputEventKind::Move, 845, 566, 1014, 0, 0, 0, "A")},
      {},
      // Positions on displays left of and above the main one, fractions, signed zeros, and
      // numbers no display has.
      {event(InputEventKind::Move, -1920.75, -0.0, 1015), event(InputEventKind::Move, 0.1, 1e-300, 1016),
       event(InputEventKind::Scroll, -0.0, 0, 1017, 0, -0.0, kNaN),
       event(InputEventKind::Move, kInfinity, -kInfinity, 1018), event(InputEventKind::Move, 4294967296.5, 2, 1019)},
      moves(64, 2000),
      moves(300, 3000),
      moves(3, 4000),
  };
}

// The empty batch is skipped on the way.
bool reaches_on_events(const InputBatch& batch) { return !batch.empty(); }

constexpr napi::Export kExports[] = {
    {"replay", napi::exported<test_addon::replay<ChannelInputSink, batches, reaches_on_events>>},
    {"installBatchBuilder", napi::exported<js_batch_builder::install>},
};

}  // namespace
}  // namespace tessorin::input

// The input addon's per-environment record, which keeps the batch builder.
TESSORIN_NAPI_ADDON(tessorin::input::InputEnvironment, tessorin::input::kExports)
