#pragma once

#include <node_api.h>

#include "boundary/call_frame.h"
#include "boundary/status.h"

namespace dsv {

// The body of one call of `parse`, in its fixed order: fetch the path,
// read the options, create the result array, check the path, open the
// file, build the rows. May raise InternalFailure.
[[nodiscard]] Result<napi_value> run_parse(const CallFrame& frame);

}  // namespace dsv
