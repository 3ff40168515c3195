// How the line reader reaches the file system: open a path for reading, read
// it in blocks, close it. Each platform's file (file_ops_posix.cpp, ...) owns
// its flags, retries and error numbers; the build picks one, and tests put a
// table of their own in its place.
#pragma once

#include <cstddef>
#include <string>

namespace dsv {

// A call's outcome: `value` is a descriptor or the number of bytes read (0 at
// the end of the file), or -1 when the call failed with the C library's
// error number `error`.
struct FileResult {
  std::ptrdiff_t value;
  int error;
};

// Each call gets `context` first, so that a stand-in keeps its file in an
// object of its own instead of in a global; the system's table has none.
struct FileOps {
  void* context;
  // `path` is UTF-8 and NUL-terminated; it reaches the system unchanged.
  FileResult (*open)(void* context, const char* path);
  FileResult (*read)(void* context, int descriptor, void* buffer, std::size_t count);
  // A failed close is of no use to a reader: there is no result.
  void (*close)(void* context, int descriptor);
};

const FileOps& system_file_ops() noexcept;

// The C library's description of `error_number`.
std::string error_description(int error_number);

}  // namespace dsv
