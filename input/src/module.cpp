// The input addon's JavaScript surface: six functions, the conversion of their arguments and the
// hand-off to the process's backend and session registry.
#include <node_api.h>

#include "channel_sink.hpp"
#include "environment.hpp"
#include "input_backend.hpp"
#include "js_batch_builder.hpp"
#include "napi/addon_module.hpp"
#include "napi/js_values.hpp"
#include "options.hpp"

namespace tessorin::input {
namespace {

using napi::exported;
using napi::JsResult;
using Shared = napi::AddonExports<InputEnvironment, input_backend>;

// Every argument is converted and both callbacks are wrapped before the backend is asked to
// start, so a bad argument leaves nothing behind.
JsResult start(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 3));
  TESSORIN_TRY(options, read_start_options(env, args[0]));
  TESSORIN_TRY(sink, napi::make_channel_sink<ChannelInputSink>(env, args[1], args[2]));
  auto started = input_backend().start(options.effective_rate(), options.keys_enabled(), std::move(sink));
  // On failure the backend has dropped the sink, which released both callbacks.
  return Shared::session_id(env, std::move(started));
}

constexpr napi::Export kExports[] = {
    {"start", exported<start>},
    {"stop", exported<Shared::stop>},
    {"nowUs", exported<Shared::now_us>},
    {"backend", exported<Shared::backend_name>},
    {"permissionStatus", exported<Shared::permission_status>},
    {"requestPermission", exported<Shared::request_permission>},
    {"installBatchBuilder", exported<js_batch_builder::install>, true},
};

}  // namespace
}  // namespace tessorin::input

TESSORIN_NAPI_ADDON(tessorin::input::InputEnvironment, tessorin::input::kExports)
