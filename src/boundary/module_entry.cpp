#include <node_api.h>

#include <string>

#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/native_callback.h"

namespace dsv {
namespace {

napi_value fail_registration(napi_env env, const CallError& error) {
  const std::string message = std::string(errors::kRegistrationFailed) + display_form(error);
  napi_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

napi_value register_module(napi_env env, napi_value exports) {
  napi_value function = nullptr;
  if (auto created =
          check_status(napi_create_function(env, "parse", 5, parse_callback, nullptr, &function));
      !created)
    return fail_registration(env, created.error());
  if (auto set = check_status(napi_set_named_property(env, exports, "parse", function)); !set)
    return fail_registration(env, set.error());
  return exports;
}

}  // namespace
}  // namespace dsv

// The add-on's only exported symbol (napi_register_module_v1, or
// napi_register_wasm_v1 in WebAssembly); the registration macros would add more.
extern "C" NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(napi_env env, napi_value exports) {
#if defined(__cpp_exceptions)
  try {
    return dsv::register_module(env, exports);
  } catch (...) {
    napi_throw_error(env, nullptr, dsv::errors::kRegistrationOutOfMemory);
    return nullptr;
  }
#else
  return dsv::register_module(env, exports);
#endif
}
