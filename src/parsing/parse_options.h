// Decoding of the optional options argument of `parse`.
#pragma once

#include "boundary/call_frame.h"
#include "boundary/status.h"

namespace dsv {

struct ParseOptions {
  char32_t separator = U',';  // one Unicode scalar value, never U+0000
  bool header_mode = true;    // the first line names the properties of every later row
};

// Reads "seperator" and "header" from the second argument, in that order;
// the first failure ends it. Raises InternalFailure for an empty separator.
[[nodiscard]] Result<ParseOptions> read_options(const CallFrame& frame);

}  // namespace dsv
