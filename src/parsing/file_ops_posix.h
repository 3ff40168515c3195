// The POSIX file operations, over open(2), read(2) and close(2) or over
// stand-ins with the same signatures and errno, as the tests' fake file is.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>

#include "parsing/file_ops.h"

namespace dsv::posix {

using OpenCall = int (*)(void* context, const char* path, int flags, mode_t mode);
using ReadCall = ssize_t (*)(void* context, int descriptor, void* buffer, std::size_t count);
using CloseCall = int (*)(void* context, int descriptor);

// Opens read-only, closed on exec; a call interrupted by a signal is made
// again at once, as often as that happens, and never reported.
template <OpenCall kOpen, ReadCall kRead, CloseCall kClose>
constexpr FileOps file_ops(void* context) noexcept {
  return {
      context,
      [](void* c, const char* path) -> FileResult {
        for (;;) {
          // Without O_CREAT the mode has no effect.
          const int descriptor = kOpen(c, path, O_RDONLY | O_CLOEXEC, 0666);
          if (descriptor != -1) return {descriptor, 0};
          if (errno != EINTR) return {-1, errno};
        }
      },
      [](void* c, int descriptor, void* buffer, std::size_t count) -> FileResult {
        for (;;) {
          const ssize_t got = kRead(c, descriptor, buffer, count);
          if (got >= 0) return {got, 0};
          if (errno != EINTR) return {-1, errno};
        }
      },
      [](void* c, int descriptor) { (void)kClose(c, descriptor); },
  };
}

}  // namespace dsv::posix
