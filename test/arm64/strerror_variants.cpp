// Built twice by scripts/test-arm64.sh, with the GNU strerror_r (glibc's
// default in C++) and with the POSIX one (musl and strict POSIX builds get):
// each build checks that it has the variant it expects and that the text is
// strerror's own with the number after it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "parsing/os_error.h"

static_assert(std::is_same_v<decltype(strerror_r(0, std::declval<char*>(), 0)), int> ==
              (EXPECT_POSIX_STRERROR_R != 0));

int main() {
  for (int error_number : {ENOENT, EISDIR, EACCES, 123456}) {
    std::string expected = std::string(std::strerror(error_number)) + " (os error " +
                           std::to_string(error_number) + ")";
    std::string got = dsv::os_error_text(error_number);
    if (got != expected) {
      std::fprintf(stderr, "os_error_text(%d): got \"%s\", expected \"%s\"\n", error_number,
                   got.c_str(), expected.c_str());
      return 1;
    }
  }
  return 0;
}
