/*
 * Turns a table of Export entries into functions on the module's exports object, after first
 * pinning the library in memory so it stays loaded.
 */
#include "napi/exports.hpp"

#include <string>

#include "napi/js_values.hpp"
#include "napi/module_pin.hpp"

namespace tessorin::napi {

napi_value register_exports(napi_env env, napi_value exports, std::span<const Export> functions) {
  pin_module_in_memory();
  for (const Export& entry : functions) {
    napi_value function = nullptr;
    napi_status status = napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &function);
    // A hidden entry is defined with only napi_configurable, so it is neither enumerable nor
    // writable. Other entries are set as plain properties.
    if (status == napi_ok && entry.hidden) {
      const napi_property_descriptor property{entry.name, nullptr,  nullptr,           nullptr,
                                              nullptr,    function, napi_configurable, nullptr};
      status = napi_define_properties(env, exports, 1, &property);
    } else if (status == napi_ok) {
      status = napi_set_named_property(env, exports, entry.name, function);
    }
    // The error's reason names the entry that failed.
    if (status != napi_ok) throw_error(env, status_error(env, status, std::string("Registering ") + entry.name));
  }
  return exports;
}

}  // namespace tessorin::napi
