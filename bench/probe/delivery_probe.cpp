// A bench-only addon with two frame feeders that stamp each frame with the clock at the moment
// of hand-off, so JavaScript can measure hand-off → first line of its callback exactly:
//   hop(bytes, fps, count, callback)   a bare thread-safe-function hop of an external Buffer
//                                      (none when bytes is 0), the floor any delivery path can
//                                      reach; the callback gets (buffer, hand-off time); with a
//                                      fifth argument "batch", (the record of a two-move input
//                                      batch, hand-off time) instead, built in the hop;
//   feed(width, height, fps, format, count, onFrame, onError[, picture])
//                                      frames through the capture addon's own sink, channel and
//                                      record building, as a backend hands them over; with
//                                      picture "mock" they show the mock display picture (an
//                                      NV12 one from draw_mock_picture_nv12);
//   feedBatches(hz, count, onEvents, onError)
//                                      batches of two moves through the input addon's own sink,
//                                      the last stamped at hand-off;
//   pair(kind, rate, count, onHop, onOurs, onError)
//                                      the bare hop and our own hand-off taking turns on one
//                                      thread, `rate` hand-offs a second in all: kind "frame",
//                                      1080p BGRA frames (onHop gets (buffer, hand-off time),
//                                      onOurs the frame record); kind "batch", two-move batches
//                                      (onHop gets (undefined, hand-off time), onOurs the events).
//                                      Both see the same machine at the same moments, so their
//                                      ratio holds up on a busy machine;
//   installBatchBuilder(build), installFrameBuilder(build)
//                                      as the input and capture addons', which input.js and
//                                      capture.js call.
#include <node_api.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "backends/mock/mock_picture.hpp"
#include "byte_buffer.hpp"
#include "capture/src/channel_sink.hpp"
#include "capture/src/js_frame_builder.hpp"
#include "clock.hpp"
#include "input/src/channel_sink.hpp"
#include "input/src/js_batch_builder.hpp"
#include "input/src/records.hpp"
#include "napi/environment_record.hpp"
#include "napi/exports.hpp"
#include "napi/js_values.hpp"

namespace tessorin::bench {
namespace {

// The probe's per-environment record: the builders of both addons, whose sinks it drives.
struct ProbeEnvironment {
  capture::js_frame_builder::Builder frame_builder;
  input::js_batch_builder::Builder batch_builder;
  void close() { *this = ProbeEnvironment{}; }
};
using ProbeRecord = napi::EnvironmentRecord<ProbeEnvironment>;

using napi::JsResult;

// Sleeps until the clock reaches deadline_us.
void sleep_until(double deadline_us) {
  for (;;) {
    const double now = clock::now_us();
    if (now >= deadline_us) return;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(deadline_us - now)));
  }
}

constexpr std::uint32_t kFullHdWidth = 1920;
constexpr std::uint32_t kFullHdHeight = 1080;

struct HopItem {
  void* bytes;
  std::size_t size;
  double handoff_us;
  bool batch_record;
};

// The record of a two-move input batch, as the input addon builds it.
napi_value batch_record(napi_env env, double handoff_us) {
  input::InputBatch batch(2);
  batch[0].timestamp_us = handoff_us;
  batch[1].timestamp_us = handoff_us;
  auto record = input::make_event_array(env, batch);
  return record ? record.value() : nullptr;
}

void call_hop(napi_env env, napi_value callback, void*, void* data) {
  std::unique_ptr<HopItem> item(static_cast<HopItem*>(data));
  if (env == nullptr) {
    std::free(item->bytes);
    return;
  }
  napi_value args[2] = {nullptr, nullptr};
  if (item->batch_record) {
    args[0] = batch_record(env, item->handoff_us);
  } else if (item->size == 0) {
    napi_get_undefined(env, &args[0]);
  } else {
    napi_create_external_buffer(
        env, item->size, item->bytes, [](napi_env, void* bytes, void*) { std::free(bytes); }, nullptr, &args[0]);
  }
  napi_create_double(env, item->handoff_us, &args[1]);
  napi_value receiver = nullptr;
  napi_get_undefined(env, &receiver);
  napi_call_function(env, receiver, callback, 2, args, nullptr);
}

// Hands one item to the bare hop, its bytes (if any) written first, stamped just before.
void hand_to_hop(napi_threadsafe_function tsfn, std::size_t bytes, bool batch_record) {
  void* frame = bytes == 0 ? nullptr : std::malloc(bytes);
  if (frame != nullptr) std::memset(frame, 0x40, bytes);  // pixels are written before the hand-off
  // Stamped before the item is made, as our own hand-offs are: making the queued item is part of
  // any hop.
  const double handoff_us = clock::now_us();
  auto* item = new HopItem{frame, bytes, handoff_us, batch_record};
  if (napi_call_threadsafe_function(tsfn, item, napi_tsfn_nonblocking) != napi_ok) {
    std::free(frame);
    delete item;
  }
}

Result<napi_threadsafe_function, HostError> make_hop_channel(napi_env env, napi_value callback) {
  napi_value name = nullptr;
  napi_create_string_utf8(env, "tessorin-bench-hop", NAPI_AUTO_LENGTH, &name);
  napi_threadsafe_function tsfn = nullptr;
  napi_status status =
      napi_create_threadsafe_function(env, callback, nullptr, name, 0, 1, nullptr, nullptr, nullptr, call_hop, &tsfn);
  if (status != napi_ok) return napi::status_error(env, status, "Creating the hop channel");
  return tsfn;
}

JsResult hop(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 5));
  napi_valuetype record_type = napi_undefined;
  napi_typeof(env, args[4], &record_type);
  const bool batch_records = record_type == napi_string;
  TESSORIN_TRY(bytes, napi::to_clamped_uint32(env, args[0]));
  TESSORIN_TRY(fps, napi::to_clamped_uint32(env, args[1]));
  TESSORIN_TRY(count, napi::to_clamped_uint32(env, args[2]));
  TESSORIN_TRY(tsfn, make_hop_channel(env, args[3]));
  std::thread([=] {
    const double start = clock::now_us();
    const double interval = 1e6 / fps;
    for (std::uint32_t n = 0; n < count; ++n) {
      sleep_until(start + n * interval);
      hand_to_hop(tsfn, bytes, batch_records);
    }
    napi_release_threadsafe_function(tsfn, napi_tsfn_release);
  }).detach();
  return napi::make_uint32(env, count);
}

// A frame's pixels: the mock picture, or bytes of one value.
std::optional<ByteBuffer> frame_pixels(std::uint32_t width, std::uint32_t height, PixelFormat format, bool mock,
                                       std::uint32_t n) {
  constexpr std::uint32_t kFps = 60;
  if (mock && format == PixelFormat::Nv12) {
    return capture::mock::draw_mock_picture_nv12(width, height, capture::SourceKind::Display, n, kFps);
  }
  if (mock) return capture::mock::draw_mock_picture(width, height, capture::SourceKind::Display, n, kFps);
  ByteBuffer pixels = ByteBuffer::allocate(frame_byte_size(width, height, format));
  if (pixels.empty()) return std::nullopt;
  std::memset(pixels.data(), 0x40, pixels.size());
  return pixels;
}

JsResult feed(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 8));
  TESSORIN_TRY(width, napi::to_clamped_uint32(env, args[0]));
  TESSORIN_TRY(height, napi::to_clamped_uint32(env, args[1]));
  TESSORIN_TRY(fps, napi::to_clamped_uint32(env, args[2]));
  TESSORIN_TRY(format_name, napi::to_string(env, args[3]));
  TESSORIN_TRY(count, napi::to_clamped_uint32(env, args[4]));
  TESSORIN_TRY(sink, napi::make_channel_sink<capture::ChannelScreenSink>(env, args[5], args[6]));
  napi_valuetype picture_type = napi_undefined;
  napi_typeof(env, args[7], &picture_type);
  bool mock = false;
  if (picture_type == napi_string) {
    TESSORIN_TRY(picture, napi::to_string(env, args[7]));
    mock = picture == "mock";
  }
  const PixelFormat format = parse_pixel_format(format_name).value_or(PixelFormat::Bgra);
  std::thread([=, sink = std::move(sink)] {
    const double start = clock::now_us();
    const double interval = 1e6 / fps;
    for (std::uint32_t n = 0; n < count; ++n) {
      sleep_until(start + n * interval);
      std::optional<ByteBuffer> pixels = frame_pixels(width, height, format, mock, n);
      if (!pixels) return;
      sink->deliver(capture::Frame{std::move(*pixels), clock::now_us(), width, height, n, format});
    }
  }).detach();
  return napi::make_uint32(env, count);
}

// A two-move batch whose last event is stamped now.
input::InputBatch two_moves(std::uint32_t n, double interval_us) {
  input::InputBatch batch(2);
  batch[0].x = n;
  batch[0].timestamp_us = clock::now_us() - interval_us / 2;
  batch[1].x = n;
  batch[1].timestamp_us = clock::now_us();
  return batch;
}

JsResult feed_batches(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 4));
  TESSORIN_TRY(hz, napi::to_clamped_uint32(env, args[0]));
  TESSORIN_TRY(count, napi::to_clamped_uint32(env, args[1]));
  TESSORIN_TRY(sink, napi::make_channel_sink<input::ChannelInputSink>(env, args[2], args[3]));
  std::thread([=, sink = std::move(sink)] {
    const double start = clock::now_us();
    const double interval = 1e6 / hz;
    for (std::uint32_t n = 0; n < count; ++n) {
      sleep_until(start + n * interval);
      sink->deliver(two_moves(n, interval));
    }
  }).detach();
  return napi::make_uint32(env, count);
}

// Turns are taken in the order hop, ours, ours, hop, ..., so neither always goes first after a
// pause of the other.
bool hop_turn(std::uint32_t n) { return n % 4 == 0 || n % 4 == 3; }

JsResult pair(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 6));
  TESSORIN_TRY(kind, napi::to_string(env, args[0]));
  TESSORIN_TRY(rate, napi::to_clamped_uint32(env, args[1]));
  TESSORIN_TRY(count, napi::to_clamped_uint32(env, args[2]));
  TESSORIN_TRY(tsfn, make_hop_channel(env, args[3]));
  const double interval = 1e6 / rate;
  if (kind == "frame") {
    TESSORIN_TRY(sink, napi::make_channel_sink<capture::ChannelScreenSink>(env, args[4], args[5]));
    std::thread([=, sink = std::move(sink)] {
      const double start = clock::now_us();
      for (std::uint32_t n = 0; n < count; ++n) {
        sleep_until(start + n * interval);
        if (hop_turn(n)) {
          hand_to_hop(tsfn, frame_byte_size(kFullHdWidth, kFullHdHeight, PixelFormat::Bgra), false);
          continue;
        }
        std::optional<ByteBuffer> pixels = frame_pixels(kFullHdWidth, kFullHdHeight, PixelFormat::Bgra, false, n);
        if (!pixels) break;
        sink->deliver(
            capture::Frame{std::move(*pixels), clock::now_us(), kFullHdWidth, kFullHdHeight, n, PixelFormat::Bgra});
      }
      napi_release_threadsafe_function(tsfn, napi_tsfn_release);
    }).detach();
  } else {
    TESSORIN_TRY(sink, napi::make_channel_sink<input::ChannelInputSink>(env, args[4], args[5]));
    std::thread([=, sink = std::move(sink)] {
      const double start = clock::now_us();
      for (std::uint32_t n = 0; n < count; ++n) {
        sleep_until(start + n * interval);
        if (hop_turn(n)) {
          hand_to_hop(tsfn, 0, false);
        } else {
          sink->deliver(two_moves(n, interval));
        }
      }
      napi_release_threadsafe_function(tsfn, napi_tsfn_release);
    }).detach();
  }
  return napi::make_uint32(env, count);
}

JsResult now_us(napi_env env, napi_callback_info) { return napi::make_double(env, clock::now_us()); }

constexpr napi::Export kExports[] = {
    {"hop", napi::exported<hop>},
    {"feed", napi::exported<feed>},
    {"feedBatches", napi::exported<feed_batches>},
    {"pair", napi::exported<pair>},
    {"installBatchBuilder", napi::exported<input::js_batch_builder::install>},
    {"installFrameBuilder", napi::exported<capture::js_frame_builder::install>},
    {"nowUs", napi::exported<now_us>},
};

}  // namespace
}  // namespace tessorin::bench

namespace tessorin::capture::js_frame_builder {
Builder* environment_builder(napi_env env) {
  bench::ProbeEnvironment* environment = bench::ProbeRecord::of(env);
  return environment == nullptr ? nullptr : &environment->frame_builder;
}
}  // namespace tessorin::capture::js_frame_builder

namespace tessorin::input::js_batch_builder {
Builder* environment_builder(napi_env env) {
  bench::ProbeEnvironment* environment = bench::ProbeRecord::of(env);
  return environment == nullptr ? nullptr : &environment->batch_builder;
}
}  // namespace tessorin::input::js_batch_builder

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  if (auto attached = tessorin::bench::ProbeRecord::attach(env); !attached) {
    tessorin::napi::throw_error(env, attached.error());
  }
  return tessorin::napi::register_exports(env, exports, tessorin::bench::kExports);
}
