#include "boundary/internal_failure.h"

#include <cstdio>

namespace dsv {

void InternalFailure::raise(std::string text, SourcePlace where) {
  std::fprintf(stderr, "native-dsv: internal failure: %s (%s:%u, in %s)\n", text.c_str(),
               where.file, where.line, where.function);
  throw InternalFailure(std::move(text), where);
}

}  // namespace dsv
