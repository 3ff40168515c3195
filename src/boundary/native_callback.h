#pragma once

#include <node_api.h>

namespace dsv {

// The native side of `parse`: returns the result array, or throws a
// JavaScript Error and returns null. No C++ exception leaves it.
napi_value parse_callback(napi_env env, napi_callback_info info) noexcept;

}  // namespace dsv
