// A test addon that hands a fixed table of frames to the capture addon's screen sink, so the
// frame objects that reach onFrame can be compared with and without the JavaScript frame builder:
//   replay(onFrame, onError)    queues every frame of the table (no more than the sink lets be in
//                               flight, so none is dropped); returns how many;
//   installFrameBuilder(build)  as the capture addon's, which capture.js calls.
#include <node_api.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "channel_sink.hpp"
#include "environment.hpp"
#include "js_frame_builder.hpp"
#include "napi/addon_module.hpp"
#include "napi/js_values.hpp"
#include "replay_export.hpp"

namespace tessorin::capture {
namespace {

Frame frame(std::size_t bytes, double timestamp_us, std::uint32_t width, std::uint32_t height, std::uint32_t sequence,
            PixelFormat format) {
  ByteBuffer pixels = ByteBuffer::allocate(bytes);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels.data()[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return Frame{std::move(pixels), timestamp_us, width, height, sequence, format};
}

std::vector<Frame> frames() {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::vector<Frame> table;
  // A small BGRA picture at a fractional time.
  table.push_back(frame(4 * 2 * 4, 412337716.25, 4, 2, 0, PixelFormat::Bgra));
  // NV12; numbers past the signed 32-bit range, a negative zero time.
  table.push_back(frame(6, -0.0, 4000000000u, kMax, kMax, PixelFormat::Nv12));
  // No pixels at all; a time no clock gives.
  table.push_back(frame(0, 1e300, 2, 2, 2147483648u, PixelFormat::Bgra));
  return table;
}

// The table fits in flight, so every frame reaches onFrame.
static_assert(kMaxFramesInFlight >= 3);
bool reaches_on_frame(const Frame&) { return true; }

constexpr napi::Export kExports[] = {
    {"replay", napi::exported<test_addon::replay<ChannelScreenSink, frames, reaches_on_frame>>},
    {"installFrameBuilder", napi::exported<js_frame_builder::install>},
};

}  // namespace
}  // namespace tessorin::capture

// The capture addon's per-environment record, which keeps the frame builder.
TESSORIN_NAPI_ADDON(tessorin::capture::CaptureEnvironment, tessorin::capture::kExports)
