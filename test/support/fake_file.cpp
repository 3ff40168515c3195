/*
 * Serves a string in memory through open, read and close functions of the POSIX shape, each of
 * which finds its MemoryFile through the context pointer. Calls are counted even when they fail,
 * and calls out of order are noted in misuse for a test to look at afterwards. Scripted and random
 * failures alike return -1 with errno set.
 */
#include "fake_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "parsing/file_ops_posix.h"

namespace fake {
namespace {

constexpr int kDescriptor = 42;

// A xorshift step: a state of 0 would stay 0, and any other never reaches it, so 0 is free to mean
// that randomness is off.
std::uint32_t next_random(MemoryFile& file) {
  file.random ^= file.random << 13;
  file.random ^= file.random >> 17;
  file.random ^= file.random << 5;
  return file.random;
}

// With interrupt_bits 3, about one call in four is interrupted. When either setting is 0, the
// random state is not advanced.
bool interrupted(MemoryFile& file) {
  return file.random != 0 && file.interrupt_bits != 0 &&
         (next_random(file) & file.interrupt_bits) == 0;
}

int fail_with(int error_number) {
  errno = error_number;
  return -1;
}

int memory_open(void* context, const char* path, int flags, mode_t) {
  MemoryFile& file = *static_cast<MemoryFile*>(context);
  ++file.open_attempts;
  file.opened_path = path;
  file.opened_flags = flags;
  if (file.opens > 0) file.misuse.push_back("open after a successful open");
  // Scripted interruptions are used up before open_error applies, and only a successful open
  // counts in opens.
  if (file.open_interruptions > 0) {
    --file.open_interruptions;
    return fail_with(EINTR);
  }
  if (interrupted(file)) return fail_with(EINTR);
  if (file.open_error != 0) return fail_with(file.open_error);
  ++file.opens;
  return kDescriptor;
}

// The number of bytes a read of up to `limit` (at least 1) returns.
std::size_t read_length(MemoryFile& file, std::size_t limit) {
  if (file.random == 0) return limit;
  const std::uint32_t r = next_random(file);
  // Half the reads are full; the others return 1 to limit bytes, never 0, which would look like
  // the end of the file. Limit 10 and r 24 give 1 + 12 % 10, so 3 bytes.
  return (r & 1) != 0 ? limit : 1 + (r >> 1) % limit;
}

ssize_t memory_read(void* context, int descriptor, void* buffer, std::size_t count) {
  MemoryFile& file = *static_cast<MemoryFile*>(context);
  const std::size_t attempt = ++file.read_attempts;
  file.read_requests.push_back(count);
  if (descriptor != kDescriptor || file.opens == 0 || file.closes > 0) {
    file.misuse.push_back("read of a descriptor that is not open");
    return fail_with(EBADF);
  }
  if (file.read_failed) file.misuse.push_back("read after a failed read");
  if (const auto failure = file.read_errors.find(attempt); failure != file.read_errors.end()) {
    // EINTR leaves read_failed unset because a retry is allowed; the offset has not moved, so the
    // retry finds the same bytes.
    if (failure->second != EINTR) file.read_failed = true;
    return fail_with(failure->second);
  }
  if (interrupted(file)) return fail_with(EINTR);
  if (file.offset >= file.fail_from) {
    file.read_failed = true;
    return fail_with(file.fail_errno);
  }
  // Bytes before fail_from are still delivered: with 10 bytes of content and fail_from 4, a read
  // of 8 returns at most 4, and once the offset is 4 the next read fails.
  const std::size_t end = std::min(file.fail_from, file.content.size());
  const std::size_t limit = std::min({count, end - file.offset, file.max_read});
  const std::size_t take = limit == 0 ? 0 : read_length(file, limit);
  std::memcpy(buffer, file.content.data() + file.offset, take);
  file.offset += take;
  return static_cast<ssize_t>(take);
}

int memory_close(void* context, int descriptor) {
  MemoryFile& file = *static_cast<MemoryFile*>(context);
  if (descriptor != kDescriptor || file.opens == 0 || file.closes > 0)
    file.misuse.push_back("close of a descriptor that is not open");
  // A close that reports an error still counts, so a second close is misuse.
  ++file.closes;
  return file.close_error != 0 ? fail_with(file.close_error) : 0;
}

}  // namespace

dsv::FileOps MemoryFile::ops() noexcept {
  return dsv::posix::file_ops<memory_open, memory_read, memory_close>(this);
}

// Scripted settings stay; open_interruptions and random go on from their present values.
void MemoryFile::rewind() noexcept {
  open_attempts = opens = read_attempts = closes = 0;
  read_requests.clear();
  offset = 0;
  read_failed = false;
  misuse.clear();
}

std::string os_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

}  // namespace fake
