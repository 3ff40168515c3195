#pragma once

#include <node_api.h>

#include "boundary/status.h"

namespace dsv {

// Throws an Error with `code` = status name and `message` = reason.
// Nothing can be reported back from here, so no status is examined.
void throw_call_error(napi_env env, const CallError& error) noexcept;

}  // namespace dsv
