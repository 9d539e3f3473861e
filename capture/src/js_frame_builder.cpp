#include "js_frame_builder.hpp"

#include "napi/callback_channel.hpp"
#include "napi/external_buffer.hpp"
#include "napi/js_errors.hpp"
#include "napi/js_values.hpp"
#include "napi/per_environment.hpp"
#include "napi/strong_reference.hpp"

namespace tessorin::capture::js_frame_builder {
namespace {

struct Builder {
  napi::StrongReference function;
};
using Builders = napi::PerEnvironment<Builder>;

Result<Done, HostError> call_builder(napi_env env, napi_value function, napi_value on_frame, Frame& frame) {
  TESSORIN_TRY(data, napi::buffer_from_bytes(env, std::move(frame.pixels)));
  TESSORIN_TRY(width, napi::make_uint32(env, frame.width));
  TESSORIN_TRY(height, napi::make_uint32(env, frame.height));
  TESSORIN_TRY(format, napi::make_string(env, pixel_format_name(frame.format)));
  TESSORIN_TRY(timestamp, napi::make_double(env, frame.timestamp_us));
  TESSORIN_TRY(sequence, napi::make_uint32(env, frame.sequence));
  const napi_value arguments[] = {on_frame, data, width, height, format, timestamp, sequence};
  napi::call_function(env, function, arguments, napi::CallbackExceptions::Drop);
  return Done{};
}

}  // namespace

Result<napi_value, HostError> install(napi_env env, napi_callback_info info) {
  return napi::keep_function_argument<Builder>(env, info);
}

bool deliver(napi_env env, napi_value on_frame, Frame& frame) {
  Builder* builder = Builders::find(env);
  const napi_value function = builder == nullptr ? nullptr : builder->function.value();
  if (function == nullptr) return false;
  if (auto called = call_builder(env, function, on_frame, frame); !called) napi::raise_fatal(env, called.error());
  return true;
}

}  // namespace tessorin::capture::js_frame_builder
