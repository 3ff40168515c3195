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
#include <vector>

#include "boundary/status.h"
#include "parsing/block_index.h"
#include "parsing/file_ops.h"

namespace dsv {

// Owns a descriptor; closes it exactly once.
class UniqueDescriptor {
 public:
  UniqueDescriptor() = default;
  UniqueDescriptor(int descriptor, const FileOps& ops) noexcept
      : descriptor_(descriptor), ops_(ops) {}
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
    if (descriptor_ >= 0) ops_.close(ops_.context, descriptor_);
    descriptor_ = -1;
  }

  int descriptor_ = -1;
  FileOps ops_{};
};

// A line's text, without its line end. When the reader was given a
// separator byte, `separators` marks where that byte is in the text;
// otherwise it is empty; `quotes` the same for a quote byte.
struct Line {
  std::string_view text;
  ByteMarks separators;
  ByteMarks quotes;
  std::uint8_t end_length = 0;  // the line end removed: 0 (end of file), 1 ("\n") or 2 ("\r\n")
};

class LineReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 8192;

  // `path`, a NUL-terminated text, goes to the system as it is. `ops` is
  // copied; its context must outlive the reader. `separator_byte`, when
  // given, is the byte whose places each line's `separators` marks;
  // `quote_byte` the same for `quotes`.
  [[nodiscard]] static Result<LineReader> open(
      const char* path, const FileOps& ops = system_file_ops(),
      std::size_t buffer_size = kDefaultBufferSize,
      std::optional<std::uint8_t> separator_byte = std::nullopt,
      std::optional<std::uint8_t> quote_byte = std::nullopt);

  // A line (valid until the next call), nullopt at the end of input, or a
  // CallError. Not to be called again after either of the last two.
  [[nodiscard]] Result<std::optional<Line>> next_line() {
    // Most lines lie whole inside a block of ASCII text: they cost no copy,
    // no validation and no call.
    if (block_is_ascii_ && position_ < filled_) {
      if (const std::size_t feed = index_.next_feed(position_); feed != std::string_view::npos)
        return std::optional<Line>{take_line_ending_at(feed)};
    }
    return next_line_in_general();
  }

 private:
  // The marks of a line that spans blocks are kept for the next such line
  // up to the size that a 64 KiB line needs; larger ones (an eighth of the
  // line) are released at the next read.
  static constexpr std::size_t kKeptSpillMarkWords = mark_words(64 * 1024);

  LineReader(UniqueDescriptor descriptor, const FileOps& ops, std::size_t buffer_size,
             std::optional<std::uint8_t> separator_byte, std::optional<std::uint8_t> quote_byte);

  // The line from position_ to the line feed at `feed`, which lies in the block.
  Line take_line_ending_at(std::size_t feed) noexcept {
    const std::size_t start = position_;
    std::size_t end = feed;
    if (end > start && buffer_[end - 1] == '\r') --end;
    position_ = feed + 1;
    return {std::string_view(reinterpret_cast<const char*>(buffer_.get() + start), end - start),
            index_.marks(start), index_.quote_marks(start),
            static_cast<std::uint8_t>(feed + 1 - end)};
  }
  [[nodiscard]] Result<std::optional<Line>> next_line_in_general();
  // Reads the next block, which is empty at the end of the file. 0 on
  // success, or the error number of the failed read.
  int refill() noexcept;
  // A line that runs past the current block: gathered over refills into spill_.
  [[nodiscard]] Result<std::optional<Line>> next_line_across_blocks();
  // Makes room in spill_ for `more` bytes.
  void grow_spill(std::size_t more);
  // The marks of `byte` in `text`, a line in spill_, made in `words`.
  ByteMarks mark_spilled(std::string_view text, std::optional<std::uint8_t> byte,
                         std::vector<std::uint64_t>& words);

  UniqueDescriptor descriptor_;
  FileOps ops_;
  std::size_t buffer_size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  // Built once per block: where its line feeds and separator bytes are.
  BlockIndex index_;
  // Also found once per block: a line wholly inside an ASCII block is valid UTF-8.
  bool block_is_ascii_ = false;
  // Holds a line that does not lie whole inside one block; keeps its capacity.
  std::string spill_;
  // The marks of the line in spill_; keeps its capacity up to
  // kKeptSpillMarkWords.
  std::vector<std::uint64_t> spill_marks_;
  std::vector<std::uint64_t> spill_quote_marks_;  // the same, for the quote byte
};

}  // namespace dsv
