// A step that cannot go on raises an internal failure: it is reported on
// standard error and becomes the call's CallError, which leaves every caller
// like any other. A value, not a C++ exception, so that builds without
// exceptions (WebAssembly) fail the same way.
#pragma once

#include <string>

#include "boundary/status.h"

namespace dsv {

// Where a failure was raised. The compiler builtins stand in for
// std::source_location, which libc++ 14 (NDK r24 and r25) does not have.
struct SourcePlace {
  const char* file = "";
  const char* function = "";
  unsigned line = 0;

  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    const char* function = __builtin_FUNCTION(),
                                    unsigned line = __builtin_LINE()) noexcept {
    return {file, function, line};
  }
};

struct InternalFailure {
  // Reports the failure on standard error and returns it as the GenericFailure
  // that the caller is to return: `return InternalFailure::raise(...)`.
  [[nodiscard]] static CallError raise(std::string text, SourcePlace where = SourcePlace::here());
};

}  // namespace dsv
