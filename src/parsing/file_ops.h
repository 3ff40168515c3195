// The system calls the line reader makes, behind a table that tests replace.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace dsv {

struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*read)(int descriptor, void* buffer, std::size_t count);
  int (*close)(int descriptor);
};

const FileOps& posix_file_ops() noexcept;

}  // namespace dsv
