// The Windows file calls, through the C runtime. The UTF-8 path is opened as
// UTF-16, since the narrow calls take the ANSI code page; binary mode keeps
// CR LF and a ^Z byte as they are in the file.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "parsing/file_ops.h"

namespace dsv {
namespace {

// Empty when `path` is not UTF-8, which a path that was checked never is.
std::wstring wide_path(const char* path) {
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), units);
  wide.pop_back();  // the NUL that the count includes
  return wide;
}

FileResult system_open(void*, const char* path) {
  const std::wstring wide = wide_path(path);
  if (wide.empty() && path[0] != '\0') return {-1, EINVAL};
  // Not inherited by child processes: the counterpart of O_CLOEXEC.
  const int descriptor = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (descriptor == -1) return {-1, errno};
  return {descriptor, 0};
}

FileResult system_read(void*, int descriptor, void* buffer, std::size_t count) {
  // _read counts in unsigned int and returns int; a shorter read is a read.
  const auto asked = static_cast<unsigned int>(std::min<std::size_t>(count, INT_MAX));
  const int got = _read(descriptor, buffer, asked);
  if (got == -1) return {-1, errno};
  return {got, 0};
}

void system_close(void*, int descriptor) { (void)_close(descriptor); }

constexpr FileOps kSystemFileOps{nullptr, system_open, system_read, system_close};

}  // namespace

const FileOps& system_file_ops() noexcept { return kSystemFileOps; }

std::string error_description(int error_number) {
  char buffer[256];
  if (strerror_s(buffer, sizeof buffer, error_number) != 0) return "Unknown error";
  return buffer;
}

}  // namespace dsv
