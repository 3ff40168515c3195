#include "boundary/internal_failure.h"

#include <cstdio>
#include <string_view>

namespace dsv {

CallError InternalFailure::raise(std::string text, SourcePlace where) {
  // Said as what the caller is about to see, so that it does not read as a
  // crash; the place is for a bug report.
  const std::string_view code = status_name(StatusCode::GenericFailure);
  std::fprintf(stderr, "native-dsv: parse() throws %.*s: %s (raised in %s at %s:%u)\n",
               static_cast<int>(code.size()), code.data(), text.c_str(), where.function, where.file,
               where.line);
  return CallError{StatusCode::GenericFailure, std::move(text)};
}

}  // namespace dsv
