// The one place where a C++ exception of a call becomes its CallError, so
// that every native callback of the add-on fails the same way. An internal
// failure is already a CallError; a build without exceptions (WebAssembly)
// has none to catch.
#pragma once

#include <new>
#include <utility>

#include "boundary/error_catalogue.h"
#include "boundary/status.h"

namespace dsv {

// Runs `body`, which returns a Result, and catches whatever it raises.
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(std::forward<Body>(body)()) {
#if defined(__cpp_exceptions)
  try {
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return CallError{StatusCode::GenericFailure, errors::kOutOfMemory};
  } catch (...) {
    return CallError{StatusCode::GenericFailure, errors::kUnexpected};
  }
#else
  return std::forward<Body>(body)();
#endif
}

}  // namespace dsv
