// Streams a file's lines: one read per block, lines cut at line feeds,
// each line checked as UTF-8, its "\n" or "\r\n" removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "boundary/status.h"
#include "parsing/file_ops.h"

namespace dsv {

// Owns a descriptor; closes it exactly once. close's result is ignored.
class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  UniqueDescriptor(int descriptor, const FileOps& ops) noexcept
      : descriptor_(descriptor), ops_(&ops) {}
  UniqueDescriptor(UniqueDescriptor&& other) noexcept
      : descriptor_(std::exchange(other.descriptor_, -1)), ops_(other.ops_) {}
  UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      descriptor_ = std::exchange(other.descriptor_, -1);
      ops_ = other.ops_;
    }
    return *this;
  }
  ~UniqueDescriptor() { reset(); }

  int get() const noexcept { return descriptor_; }

 private:
  void reset() noexcept {
    if (descriptor_ >= 0) (void)ops_->close(descriptor_);
    descriptor_ = -1;
  }

  int descriptor_ = -1;
  const FileOps* ops_ = nullptr;
};

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 8192;

  // `path` must be NUL-terminated just past its end.
  [[nodiscard]] static Result<LineReader> open(std::string_view path,
                                               const FileOps& ops = posix_file_ops(),
                                               std::size_t buffer_size = kDefaultBufferSize);

  // A line (valid until the next call), nullopt at the end of input, or a
  // CallError. Not to be called again after either of the last two.
  [[nodiscard]] Result<std::optional<std::string_view>> next_line();

 private:
  LineReader(UniqueDescriptor descriptor, const FileOps& ops, std::size_t buffer_size);

  // Reads the next block; 0 at the end of the file, or the errno of a failure.
  int refill() noexcept;
  // A line that runs past the current block: gathered over refills into spill_.
  [[nodiscard]] Result<std::optional<std::string_view>> next_line_across_blocks();

  UniqueDescriptor descriptor_;
  const FileOps* ops_;
  std::size_t buffer_size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  // Checked once per block: a line wholly inside an ASCII block is valid UTF-8.
  bool block_is_ascii_ = false;
  // Holds a line that does not lie whole inside one block; keeps its capacity.
  std::string spill_;
};

}  // namespace dsv
