#include "boundary/internal_failure.h"

#include <cstdio>

namespace dsv {

void InternalFailure::raise(std::string text, std::source_location where) {
  std::fprintf(stderr, "native-dsv: internal failure: %s (%s:%u, in %s)\n", text.c_str(),
               where.file_name(), static_cast<unsigned>(where.line()), where.function_name());
  throw InternalFailure(std::move(text), where);
}

}  // namespace dsv
