/*
 * Hands frames to an environment's JavaScript frame builder. install keeps the builder function
 * and, made once, its five-slot Float64Array. deliver then moves each frame's pixels into a
 * Buffer, writes the frame's numbers into that shared array and calls build(onFrame, data,
 * numbers). Until install has run, deliver returns false and the addon builds the frame object
 * itself.
 */
#include "js_frame_builder.hpp"

#include "napi/callback_channel.hpp"
#include "napi/external_buffer.hpp"
#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"

namespace tessorin::capture::js_frame_builder {
namespace {

// Slot order is the kNumbers order the builder reads: width, height, format flag (1 for NV12),
// timestamp, sequence.
void pack(const Frame& frame, double* slots) {
  slots[0] = frame.width;
  slots[1] = frame.height;
  slots[2] = frame.format == PixelFormat::Nv12 ? 1 : 0;
  slots[3] = frame.timestamp_us;
  slots[4] = frame.sequence;
}

Result<Done, HostError> call_builder(napi_env env, const Builder& builder, napi_value on_frame, Frame& frame) {
  const napi_value function = builder.function.value();
  const napi_value numbers = builder.numbers.value();
  if (function == nullptr || numbers == nullptr) {
    return HostError{kStatusGenericFailure, "[FAILED] the frame builder is gone", nullptr};
  }
  // The pixels are moved into the Buffer before the numbers are written, so a failed Buffer leaves
  // the shared array as the last frame left it.
  TESSORIN_TRY(data, napi::buffer_from_bytes(env, std::move(frame.pixels)));
  pack(frame, builder.numbers.data());
  const napi_value arguments[] = {on_frame, data, numbers};
  napi::call_function(env, function, arguments, napi::CallbackExceptions::Drop);
  return Done{};
}

}  // namespace

Result<napi_value, HostError> install(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(function, napi::function_argument(env, info));
  Builder* builder = environment_builder(env);
  if (builder == nullptr) return napi::not_set_up_error();
  // The array is made once and kept when a later install replaces the function.
  if (builder->numbers.empty()) {
    TESSORIN_TRY(numbers, napi::KeptFloat64Array::make(env, kNumbers));
    builder->numbers = std::move(numbers);
  }
  builder->function = std::move(function);
  return napi::undefined_value(env);
}

bool deliver(napi_env env, napi_value on_frame, Frame& frame) {
  const Builder* builder = environment_builder(env);
  if (builder == nullptr || builder->function.empty()) return false;
  if (auto called = call_builder(env, *builder, on_frame, frame); !called) napi::raise_fatal(env, called.error());
  return true;
}

}  // namespace tessorin::capture::js_frame_builder
