// The WebAssembly file calls: imports that the loader (load-wasm.js) gives
// over node:fs, so that paths, descriptors and error numbers are the host's
// as a native build sees them. Each returns a descriptor or a count, or the
// negated error number (Linux's numbering); the loader also has the texts.
#include <cstdint>
#include <string>

#include "parsing/file_ops.h"

#define DSV_HOST_FILE_CALL(name) __attribute__((import_module("native_dsv"), import_name(name)))

extern "C" {
DSV_HOST_FILE_CALL("open") std::int32_t dsv_host_open(const char* path);
DSV_HOST_FILE_CALL("read")
std::int32_t dsv_host_read(std::int32_t descriptor, void* buffer, std::size_t count);
DSV_HOST_FILE_CALL("close") void dsv_host_close(std::int32_t descriptor);
DSV_HOST_FILE_CALL("describe")
std::size_t dsv_host_describe(std::int32_t error_number, char* buffer, std::size_t size);
}

namespace dsv {
namespace {

FileResult result_of(std::int32_t value) noexcept {
  if (value >= 0) return {value, 0};
  return {-1, -value};
}

// A read larger than this is of no use to the reader, and the loader's
// count must fit an int32 result.
constexpr std::size_t kLargestRead = 1 << 30;

constexpr FileOps kHostFileOps = {
    nullptr,
    [](void*, const char* path) { return result_of(dsv_host_open(path)); },
    [](void*, int descriptor, void* buffer, std::size_t count) {
      return result_of(
          dsv_host_read(descriptor, buffer, count < kLargestRead ? count : kLargestRead));
    },
    [](void*, int descriptor) { dsv_host_close(descriptor); },
};

}  // namespace

const FileOps& system_file_ops() noexcept { return kHostFileOps; }

std::string error_description(int error_number) {
  char buffer[256];
  const std::size_t written = dsv_host_describe(error_number, buffer, sizeof buffer);
  return std::string(buffer, written < sizeof buffer ? written : sizeof buffer);
}

}  // namespace dsv
