// Decoding of the optional options argument of `parse`.
#pragma once

#include <node_api.h>

#include <optional>

#include "boundary/status.h"
#include "parsing/parse_options.h"

namespace dsv {

// Reads "seperator", "header", "objects" and "quote" from the options argument, in that order;
// the first failure ends it. An argument not passed gives the defaults; an
// undefined one passed is not an object. An empty separator is an internal
// failure (InternalFailure::raise).
[[nodiscard]] Result<ParseOptions> read_options(napi_env env, std::optional<napi_value> argument);

}  // namespace dsv
