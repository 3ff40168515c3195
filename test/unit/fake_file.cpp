/*
 * Serves one global MemoryFile through three plain functions with the shape of open, read and
 * close. A test scripts failures in that object, runs the reader on the ops table, then checks the
 * counters. Since the state is shared, start each scenario with reset_memory_file and script
 * failures after it, because the reset wipes them.
 */
#include "fake_file.h"

#include <cerrno>
#include <cstring>

namespace fake {
namespace {

constexpr int kDescriptor = 42;
MemoryFile g_file;

int memory_open(const char* path, int flags, mode_t mode) {
  ++g_file.open_attempts;
  g_file.opened_path = path;
  g_file.opened_flags = flags;
  g_file.opened_mode = mode;
  if (g_file.open_interruptions > 0) {
    --g_file.open_interruptions;
    errno = EINTR;
    return -1;
  }
  if (g_file.open_error != 0) {
    errno = g_file.open_error;
    return -1;
  }
  ++g_file.opens;
  return kDescriptor;
}

ssize_t memory_read(int descriptor, void* buffer, std::size_t count) {
  const std::size_t attempt = ++g_file.read_attempts;
  g_file.read_requests.push_back(count);
  if (descriptor != kDescriptor || g_file.closes > 0) {
    errno = EBADF;
    return -1;
  }
  // Failed attempts count too, so errors scripted for 1 and 2 hit the first two reads in a row;
  // offset stays put, and a retry loses no bytes.
  if (const auto failure = g_file.read_errors.find(attempt); failure != g_file.read_errors.end()) {
    errno = failure->second;
    return -1;
  }
  std::size_t take = g_file.content.size() - g_file.offset;
  if (take > count) take = count;
  if (take > g_file.max_read) take = g_file.max_read;
  std::memcpy(buffer, g_file.content.data() + g_file.offset, take);
  g_file.offset += take;
  return static_cast<ssize_t>(take);
}

int memory_close(int descriptor) {
  if (descriptor == kDescriptor) ++g_file.closes;
  return 0;
}

constexpr dsv::FileOps kMemoryOps{memory_open, memory_read, memory_close};

}  // namespace

MemoryFile& memory_file() { return g_file; }

MemoryFile& reset_memory_file(std::string content) {
  g_file = MemoryFile{};
  g_file.content = std::move(content);
  return g_file;
}

const dsv::FileOps& memory_file_ops() { return kMemoryOps; }

}  // namespace fake
