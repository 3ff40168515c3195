/*
 * Forwards open, read and close to the POSIX calls of the same names, ignoring the context
 * argument because these calls keep no state of their own here.
 */
#include "parsing/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

namespace dsv {
namespace {

int posix_open(void*, const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}
ssize_t posix_read(void*, int descriptor, void* buffer, std::size_t count) {
  return ::read(descriptor, buffer, count);
}
int posix_close(void*, int descriptor) { return ::close(descriptor); }

constexpr FileOps kPosixFileOps{nullptr, posix_open, posix_read, posix_close};

}  // namespace

const FileOps& posix_file_ops() noexcept { return kPosixFileOps; }

}  // namespace dsv
