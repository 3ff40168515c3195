// An in-memory file behind the line reader's FileOps table, with scripted
// failures and a record of every system call made on it. The unit tests,
// the fuzz targets and the microbenchmarks all read through it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "parsing/file_ops.h"

namespace fake {

struct MemoryFile {
  explicit MemoryFile(std::string text = {}) : content(std::move(text)) {}

  // The table for a reader of this file. It holds this object's address:
  // the file must stay where it is while a reader uses the table.
  dsv::FileOps ops() noexcept;
  // Back to the first byte with nothing seen, so that one file serves many reads.
  void rewind() noexcept;

  std::string content;
  std::size_t max_read = SIZE_MAX;         // a read returns at most this many bytes
  std::size_t open_interruptions = 0;      // open fails with EINTR this many times first
  int open_error = 0;                      // then fails with this errno (0: opens)
  std::map<std::size_t, int> read_errors;  // attempt number (from 1) -> errno
  std::size_t fail_from = SIZE_MAX;        // a read of the bytes from here on fails...
  int fail_errno = 0;                      // ... with this errno
  int close_error = 0;                     // close fails with this errno (0: succeeds)
  // When not 0, the state of a random source: each read then returns a
  // random number of bytes, and an open or read is interrupted when the
  // source's next value has none of `interrupt_bits` set (0: never).
  std::uint32_t random = 0;
  std::uint32_t interrupt_bits = 0;

  // What was seen.
  std::size_t open_attempts = 0;
  std::size_t opens = 0;
  std::size_t read_attempts = 0;
  std::size_t closes = 0;
  std::string opened_path;
  int opened_flags = 0;
  std::vector<std::size_t> read_requests;  // the count asked for by each attempt
  std::size_t offset = 0;
  bool read_failed = false;         // a read failed with other than EINTR
  std::vector<std::string> misuse;  // calls a reader must never make
};

// What the reader gives as the reason of a failed call, in the C library's
// own words, so that a test holds in any locale or C library.
std::string os_text(int error_number);

}  // namespace fake
