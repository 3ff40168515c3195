// The system calls the line reader makes, behind a table that tests replace.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace dsv {

// Each call gets `context` first, so that a stand-in keeps its file in an
// object of its own instead of in a global; the system's table has none.
struct FileOps {
  void* context;
  int (*open)(void* context, const char* path, int flags, mode_t mode);
  ssize_t (*read)(void* context, int descriptor, void* buffer, std::size_t count);
  int (*close)(void* context, int descriptor);
};

const FileOps& posix_file_ops() noexcept;

}  // namespace dsv
