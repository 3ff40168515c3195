// An in-memory file behind the line reader's FileOps table, with scripted
// failures and counters of every system call made on it.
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
  std::string content;
  std::size_t max_read = SIZE_MAX;         // a read returns at most this many bytes
  std::size_t open_interruptions = 0;      // open fails with EINTR this many times first
  int open_error = 0;                      // then fails with this errno (0: opens)
  std::map<std::size_t, int> read_errors;  // attempt number (from 1) -> errno

  // What was seen.
  std::size_t open_attempts = 0;
  std::size_t opens = 0;
  std::size_t read_attempts = 0;
  std::size_t closes = 0;
  std::string opened_path;
  int opened_flags = 0;
  mode_t opened_mode = 0;
  std::vector<std::size_t> read_requests;  // the count asked for by each attempt
  std::size_t offset = 0;
};

// The one file the ops serve; replaced whole by reset_memory_file.
MemoryFile& memory_file();
MemoryFile& reset_memory_file(std::string content);
const dsv::FileOps& memory_file_ops();

}  // namespace fake
