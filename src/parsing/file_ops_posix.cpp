#include "parsing/file_ops_posix.h"

#include <unistd.h>

#include <cstring>

namespace dsv {
namespace {

int system_open(void*, const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t system_read(void*, int descriptor, void* buffer, std::size_t count) {
  return ::read(descriptor, buffer, count);
}
int system_close(void*, int descriptor) { return ::close(descriptor); }

constexpr FileOps kSystemFileOps = posix::file_ops<system_open, system_read, system_close>(nullptr);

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

const FileOps& system_file_ops() noexcept { return kSystemFileOps; }

std::string error_description(int error_number) {
  char buffer[256];
  buffer[0] = '\0';
  return pick_description(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

}  // namespace dsv
