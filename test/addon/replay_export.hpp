#pragma once

#include <node_api.h>

#include <cstdint>
#include <utility>

#include "napi/channel_sink.hpp"
#include "napi/exports.hpp"
#include "napi/js_values.hpp"

namespace tessorin::test_addon {

// The export replay(onItem, onError) of a replay test addon: hands every item of `table()` to a
// new `Sink` over the two callbacks, and returns how many of them reach onItem (those that
// `reaches(item)` says do).
template <typename Sink, auto table, auto reaches>
napi::JsResult replay(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 2));
  TESSORIN_TRY(sink, napi::make_channel_sink<Sink>(env, args[0], args[1]));
  std::uint32_t delivered = 0;
  for (auto& item : table()) {
    delivered += reaches(item) ? 1 : 0;
    sink->deliver(std::move(item));
  }
  return napi::make_uint32(env, delivered);
}

}  // namespace tessorin::test_addon
