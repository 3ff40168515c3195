#pragma once

#include <node_api.h>

#include "boundary/status.h"

namespace dsv {

// The native side of `parse`: returns the result array, or throws a
// JavaScript Error and returns null. No C++ exception leaves it.
napi_value parse_callback(napi_env env, napi_callback_info info) noexcept;

// Throws an Error with `code` = status name and `message` = reason.
void throw_call_error(napi_env env, const CallError& error) noexcept;

}  // namespace dsv
