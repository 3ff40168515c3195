/*
 * Builds a JavaScript Error from a CallError and leaves it pending in the host, to surface once
 * the native callback returns.
 */
#include "boundary/throw_call_error.h"

namespace dsv {

void throw_call_error(napi_env env, const CallError& error) noexcept {
  const std::string_view code = status_name(error.status);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error_value = nullptr;
  napi_create_string_utf8(env, code.data(), code.size(), &code_value);
  // The explicit size carries a reason that is empty or holds a NUL.
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message_value);
  napi_create_error(env, code_value, message_value, &error_value);
  napi_throw(env, error_value);
}

}  // namespace dsv
