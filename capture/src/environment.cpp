/*
 * Finds each environment's frame builder in the capture addon's per-environment record.
 */
#include "environment.hpp"

namespace tessorin::capture::js_frame_builder {

Builder* environment_builder(napi_env env) { return CaptureEnvironment::extras_of(env); }

}  // namespace tessorin::capture::js_frame_builder
