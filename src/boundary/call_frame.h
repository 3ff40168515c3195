// What the native callback fetched for one call of `parse`.
#pragma once

#include <node_api.h>

#include <cstddef>

namespace dsv {

struct CallFrame {
  napi_env env = nullptr;
  napi_value receiver = nullptr;  // fetched, never used
  napi_value args[2] = {nullptr, nullptr};
  std::size_t arg_count = 0;  // the number the caller really passed
};

}  // namespace dsv
