#include "environment.hpp"

namespace tessorin::input::js_batch_builder {

Builder* environment_builder(napi_env env) { return InputEnvironment::extras_of(env); }

}  // namespace tessorin::input::js_batch_builder
