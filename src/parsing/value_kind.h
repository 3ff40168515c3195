// The kind of a JavaScript value, as napi_typeof reports it.
#pragma once

#include <node_api.h>

#include <string_view>

#include "boundary/status.h"

namespace dsv {

enum class ValueKind {
  Undefined,
  Null,
  Boolean,
  Number,
  String,
  Symbol,
  Object,
  Function,
  External,
  Unknown,  // BigInt and anything newer
};

std::string_view kind_name(ValueKind kind) noexcept;

// InvalidArg "expect <expected>, got: <found>" when the kinds differ.
[[nodiscard]] Status check_kind(napi_env env, napi_value value, ValueKind expected);

}  // namespace dsv
