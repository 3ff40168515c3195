// The one C++ exception of the add-on: a step that cannot go on raises it,
// and only the native callback catches it.
#pragma once

#include <string>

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

class InternalFailure {
 public:
  const std::string& text() const noexcept { return text_; }
  const SourcePlace& where() const noexcept { return where_; }

  // Reports the failure on standard error, then throws it.
  [[noreturn]] static void raise(std::string text, SourcePlace where = SourcePlace::here());

 private:
  InternalFailure(std::string text, SourcePlace where) : text_(std::move(text)), where_(where) {}

  std::string text_;
  SourcePlace where_;
};

}  // namespace dsv
