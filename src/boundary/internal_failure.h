// The one C++ exception of the add-on: a step that cannot go on raises it,
// and only the native callback catches it.
#pragma once

#include <source_location>
#include <string>

namespace dsv {

class InternalFailure {
 public:
  const std::string& text() const noexcept { return text_; }
  const std::source_location& where() const noexcept { return where_; }

  // Reports the failure on standard error, then throws it.
  [[noreturn]] static void raise(std::string text,
                                 std::source_location where = std::source_location::current());

 private:
  InternalFailure(std::string text, std::source_location where)
      : text_(std::move(text)), where_(where) {}

  std::string text_;
  std::source_location where_;
};

}  // namespace dsv
