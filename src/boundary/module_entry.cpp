/*
 * Fills the add-on's exports object: each callback is wrapped in a host function and set on it
 * under its public name. The first step the host refuses ends registration with a thrown Error and
 * a null return.
 */
#include <node_api.h>

#include <cstddef>
#include <string>

#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/native_callback.h"
#include "boundary/row_source_callbacks.h"

namespace dsv {
namespace {

napi_value fail_registration(napi_env env, const CallError& error) {
  const std::string message = std::string(errors::kRegistrationFailed) + display_form(error);
  napi_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

// `length` is the byte count of `name` without its terminator, 5 for "parse", so the two must
// change together.
Status export_function(napi_env env, napi_value exports, const char* name, std::size_t length,
                       napi_callback callback) {
  napi_value function = nullptr;
  DSV_TRY(check_status(napi_create_function(env, name, length, callback, nullptr, &function)));
  return check_status(napi_set_named_property(env, exports, name, function));
}

napi_value register_module(napi_env env, napi_value exports) {
  if (auto done = export_function(env, exports, "parse", 5, parse_callback); !done)
    return fail_registration(env, done.error());
  // If this step fails, "parse" is already set on `exports`; nothing takes it back.
  if (auto done = export_function(env, exports, "openRows", 8, open_rows_callback); !done)
    return fail_registration(env, done.error());
  return exports;
}

}  // namespace
}  // namespace dsv

// The add-on's only exported symbol (napi_register_module_v1, or
// napi_register_wasm_v1 in WebAssembly); the registration macros would add more.
extern "C" NAPI_MODULE_EXPORT napi_value NAPI_MODULE_INITIALIZER(napi_env env, napi_value exports) {
#if defined(__cpp_exceptions)
  // Building the failure message allocates and may throw, and no C++ exception may cross into the
  // host.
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
