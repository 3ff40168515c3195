#include "parsing/os_error.h"

#include <cstring>

namespace dsv {
namespace {

// strerror_r is the POSIX variant (returns int) or the GNU one (returns the
// text, maybe not in the buffer), depending on the C library and feature
// macros; overloading on the return type takes whichever is declared.
[[maybe_unused]] const char* pick_description(int result, const char* buffer) noexcept {
  return result == 0 || buffer[0] != '\0' ? buffer : "Unknown error";
}
[[maybe_unused]] const char* pick_description(const char* result, const char*) noexcept {
  return result != nullptr ? result : "Unknown error";
}

}  // namespace

std::string os_error_text(int error_number) {
  char buffer[256];
  buffer[0] = '\0';
  std::string text = pick_description(strerror_r(error_number, buffer, sizeof buffer), buffer);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace dsv
