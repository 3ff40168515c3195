// The one rule that turns a host status into success or an error.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <cstring>

#include "boundary/status.h"

namespace dsv {

// napi_ok is success; 1..21 keep their number; anything else is Unknown.
// The reason is always empty: nothing more is asked of the host. The status
// is read through its bytes, since a host may return a number outside the
// enum's range (1000, or a negative one), and loading that as a napi_status
// is undefined behaviour in C++.
[[nodiscard]] inline Status check_status(napi_status status) {
  std::uint32_t raw = 0;
  static_assert(sizeof raw == sizeof status);
  std::memcpy(&raw, &status, sizeof raw);
  if (raw == 0) return {};
  const auto code = raw <= 21 ? static_cast<StatusCode>(raw) : StatusCode::Unknown;
  return CallError{code, {}};
}

}  // namespace dsv
