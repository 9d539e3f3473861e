// The capture addon's JavaScript surface: fourteen functions, their argument conversion, and
// the hand-off to the backend, the registry and the worker threads.
#include <node_api.h>

#include "capture_backend.hpp"
#include "channel_sink.hpp"
#include "environment.hpp"
#include "js_frame_builder.hpp"
#include "napi/addon_module.hpp"
#include "napi/js_values.hpp"
#include "napi/pending_promise.hpp"
#include "options.hpp"
#include "records.hpp"

namespace tessorin::capture {
namespace {

using napi::exported;
using napi::JsResult;
using napi::make_settlement;
using napi::WorkerLane;
using Shared = napi::AddonExports<CaptureEnvironment, capture_backend>;

// Runs a promise's job on a worker thread named `thread_name`.
JsResult run_on_worker(napi_env env, WorkerLane lane, const char* thread_name, napi::WorkerJob job) {
  // The lane is passed through, so listing, thumbnails and async starts share WorkerLane::Work
  // while stopAsync runs on WorkerLane::Stop.
  return napi::run_on_worker(env, lane, thread_name, "could not start a capture thread", std::move(job));
}

// Steps shared by startScreen and startScreenAsync, all on the JavaScript thread, so every
// argument error is thrown before any backend work.
struct ScreenStart {
  std::string source_id;
  ScreenOptions options;
  // Moved into the backend's start_screen, which keeps nothing of it on failure.
  std::shared_ptr<ScreenEventSink> sink;
};

// Takes four arguments: the source id, the options and the sink's two callbacks. Every conversion
// runs here on the JavaScript thread, and the first failure is returned before any backend call.
Result<ScreenStart, HostError> prepare_screen_start(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 4));
  TESSORIN_TRY(source_id, napi::to_string(env, args[0]));
  TESSORIN_TRY(raw_options, read_screen_options(env, args[1]));
  TESSORIN_TRY(sink, napi::make_channel_sink<ChannelScreenSink>(env, args[2], args[3]));
  // Normalisation runs after the sink is made; if it fails, the sink is released along with the
  // failed result.
  TESSORIN_TRY(options, normalize_screen_options(raw_options));
  return ScreenStart{std::move(source_id), options, std::move(sink)};
}

JsResult thumbnail(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 3));
  TESSORIN_TRY(source_id, napi::to_string(env, args[0]));
  TESSORIN_TRY(max_width, napi::to_clamped_uint32(env, args[1]));
  TESSORIN_TRY(max_height, napi::to_clamped_uint32(env, args[2]));
  // The job captures plain copies of the id and limits, so the worker touches no JavaScript value.
  return run_on_worker(env, WorkerLane::Work, "tessorin-capture-thumbnail", [source_id, max_width, max_height] {
    // The backend call runs on the worker, and make_frame_record turns the frame into the
    // promise's value.
    return make_settlement(capture_backend().thumbnail(source_id, max_width, max_height), make_frame_record);
  });
}

JsResult stop_async(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 1));
  // An id that to_session_id could not read settles false without calling stop; otherwise the
  // answer is what sessions->stop returns.
  TESSORIN_TRY(id, napi::to_session_id(env, args[0]));
  // The registry is fetched on the JavaScript thread and captured by value for the worker.
  TESSORIN_TRY(sessions, CaptureEnvironment::sessions_of(env));
  return run_on_worker(env, WorkerLane::Stop, "tessorin-capture-stop", [id, sessions] {
    return make_settlement(Result<bool, CodedError>(id && sessions->stop(*id)), napi::make_bool);
  });
}

JsResult list_sources(napi_env env, napi_callback_info) {
  return run_on_worker(env, WorkerLane::Work, "tessorin-capture-list", [] {
    // Each Source becomes a record through make_source_record, in the order the backend listed
    // them.
    return make_settlement(capture_backend().list_sources(), [](napi_env env, std::vector<Source> sources) {
      return napi::make_array_of(env, sources, make_source_record);
    });
  });
}

JsResult start_screen(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(start, prepare_screen_start(env, info));
  // Runs the backend start on the JavaScript thread; Shared::session_id turns the session, or the
  // error, into the return value.
  return Shared::session_id(env, capture_backend().start_screen(start.source_id, start.options, std::move(start.sink)));
}

JsResult start_screen_async(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(start, prepare_screen_start(env, info));
  TESSORIN_TRY(sessions, CaptureEnvironment::sessions_of(env));
  // Shared so that the job can capture it by copy and still move the sink out once.
  auto shared_start = std::make_shared<ScreenStart>(std::move(start));
  // A session that starts after the environment is gone is stopped by its closed registry.
  return run_on_worker(env, WorkerLane::Work, "tessorin-capture-start", [shared_start, sessions] {
    auto started =
        capture_backend().start_screen(shared_start->source_id, shared_start->options, std::move(shared_start->sink));
    // A started session is registered on the worker and its id settles the promise; a failed start
    // settles it with the backend's error.
    Result<std::uint32_t, CodedError> id =
        started ? Result<std::uint32_t, CodedError>(sessions->add(std::move(started).value()))
                : Result<std::uint32_t, CodedError>(std::move(started).error());
    return make_settlement(std::move(id), napi::make_uint32);
  });
}

JsResult exclude_window(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 1));
  TESSORIN_TRY(window_id, napi::to_bigint_word(env, args[0]));
  // This makes the backend if no earlier call has.
  capture_backend().exclude_window(window_id);
  // Always true, since exclusion cannot fail.
  return napi::make_bool(env, true);
}

JsResult include_window(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 1));
  TESSORIN_TRY(window_id, napi::to_bigint_word(env, args[0]));
  capture_backend().include_window(window_id);
  return napi::make_bool(env, true);
}

JsResult excluded_windows(napi_env env, napi_callback_info) {
  std::vector<napi_value> ids;
  // Asking does not choose the backend: with none made yet, nothing was excluded.
  const CaptureBackend* backend = capture_backend_if_made();
  // Ids arrive ascending and become BigInts in that order; the first conversion failure is
  // returned.
  for (std::uint64_t id : backend != nullptr ? backend->excluded_windows() : std::vector<std::uint64_t>{}) {
    TESSORIN_TRY(value, napi::make_bigint(env, id));
    ids.push_back(value);
  }
  return napi::make_array(env, ids);
}

// What the backend in use can do that others may not.
JsResult capabilities(napi_env env, napi_callback_info) {
  // Unlike excludedWindows, this makes the backend if needed.
  TESSORIN_TRY(window_exclusion, napi::make_bool(env, capture_backend().cuts_out_excluded_windows()));
  return napi::make_record(env, {{"windowExclusion", window_exclusion}});
}

JsResult start_system_audio(napi_env env, napi_callback_info info) {
  TESSORIN_TRY(args, napi::arguments(env, info, 2));
  TESSORIN_TRY(sink, napi::make_channel_sink<ChannelAudioSink>(env, args[0], args[1]));
  // Same path as startScreen, with no options and no source id to read.
  return Shared::session_id(env, capture_backend().start_system_audio(std::move(sink)));
}

// Names are the JavaScript property names; the Shared entries come from AddonExports instantiated
// with CaptureEnvironment and capture_backend.
constexpr napi::Export kExports[] = {
    {"stop", exported<Shared::stop>},
    {"nowUs", exported<Shared::now_us>},
    {"backend", exported<Shared::backend_name>},
    {"capabilities", exported<capabilities>},
    {"thumbnail", exported<thumbnail>},
    {"stopAsync", exported<stop_async>},
    {"listSources", exported<list_sources>},
    {"startScreen", exported<start_screen>},
    {"excludeWindow", exported<exclude_window>},
    {"includeWindow", exported<include_window>},
    {"excludedWindows", exported<excluded_windows>},
    {"permissionStatus", exported<Shared::permission_status>},
    {"requestPermission", exported<Shared::request_permission>},
    {"startScreenAsync", exported<start_screen_async>},
    {"startSystemAudio", exported<start_system_audio>},
    {"installFrameBuilder", exported<js_frame_builder::install>, true},
};

}  // namespace
}  // namespace tessorin::capture

// Registers the export table with CaptureEnvironment as each environment's record.
TESSORIN_NAPI_ADDON(tessorin::capture::CaptureEnvironment, tessorin::capture::kExports)
