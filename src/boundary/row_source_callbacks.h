#pragma once

#include <node_api.h>

namespace dsv {

// The native side of `openRows(path, options)`: checks the arguments and
// opens the file as parse does, in the same order and with the same errors,
// and returns a source object with `next(count)`, `columns()` and `close()`.
// No C++ exception leaves it or its methods.
napi_value open_rows_callback(napi_env env, napi_callback_info info) noexcept;

}  // namespace dsv
