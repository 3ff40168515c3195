/*
 * Reads a file block by block and cuts it into validated lines. When next_line() cannot serve a
 * line straight from an ASCII block, it falls through to the code here. refill() loads and indexes
 * a block once the previous one is used up, a line that lies whole inside it is returned as a view
 * into the buffer, and one that runs past it is gathered in spill_. Later reads overwrite both
 * places and the marks, so a line must be used before the next call.
 */
#include "parsing/line_reader.h"

#include "boundary/error_catalogue.h"
#include "boundary/utf8_validation.h"
#include "parsing/os_error.h"

namespace dsv {

Result<LineReader> LineReader::open(const char* path, const FileOps& ops, std::size_t buffer_size,
                                    std::optional<std::uint8_t> separator_byte,
                                    std::optional<std::uint8_t> quote_byte) {
  const FileResult opened = ops.open(ops.context, path);
  if (opened.value < 0) return errors::os_failure(os_error_text(opened.error));
  // The descriptor has its owner before the buffers are allocated, so an allocation that throws
  // still closes it.
  return LineReader(UniqueDescriptor(static_cast<int>(opened.value), ops), ops, buffer_size,
                    separator_byte, quote_byte);
}

LineReader::LineReader(UniqueDescriptor descriptor, const FileOps& ops, std::size_t buffer_size,
                       std::optional<std::uint8_t> separator_byte,
                       std::optional<std::uint8_t> quote_byte)
    : descriptor_(std::move(descriptor)),
      ops_(ops),
      buffer_size_(buffer_size),
      buffer_(new std::uint8_t[buffer_size]),
      index_(buffer_size, separator_byte, quote_byte) {}

int LineReader::refill() noexcept {
  // Once a block, and never while a line's marks are in use: they last
  // only until the next call.
  if (spill_marks_.capacity() > kKeptSpillMarkWords)
    std::vector<std::uint64_t>().swap(spill_marks_);
  // Swapping with an empty vector gives the memory back, which clear() would not.
  if (spill_quote_marks_.capacity() > kKeptSpillMarkWords)
    std::vector<std::uint64_t>().swap(spill_quote_marks_);
  const FileResult got = ops_.read(ops_.context, descriptor_.get(), buffer_.get(), buffer_size_);
  if (got.value < 0) return got.error;
  filled_ = static_cast<std::size_t>(got.value);
  position_ = 0;
  block_is_ascii_ = index_.index(buffer_.get(), filled_);
  return 0;
}

namespace {

bool is_valid(std::string_view line) noexcept {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
}

// Removes one "\n", and one "\r" only directly before it.
std::string_view without_line_end(std::string_view line) noexcept {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

}  // namespace

Result<std::optional<Line>> LineReader::next_line_in_general() {
  if (position_ >= filled_) {
    if (const int read_error = refill(); read_error != 0)
      return errors::os_failure(os_error_text(read_error));
    if (filled_ == 0) return std::optional<Line>{};
  }
  const std::size_t feed = index_.next_feed(position_);
  if (feed == std::string_view::npos) return next_line_across_blocks();
  const std::string_view line(reinterpret_cast<const char*>(buffer_.get() + position_),
                              feed - position_ + 1);
  // The byte 0x0A never occurs inside a multibyte UTF-8 character, so cutting there splits none
  // and the line can be validated on its own.
  if (!block_is_ascii_ && !is_valid(line)) {
    position_ = feed + 1;
    return errors::stream_not_utf8();
  }
  return std::optional<Line>{take_line_ending_at(feed)};
}

Result<std::optional<Line>> LineReader::next_line_across_blocks() {
  // The rest of this block holds no line feed: it all belongs to the line.
  spill_.assign(reinterpret_cast<const char*>(buffer_.get() + position_), filled_ - position_);
  position_ = filled_;
  int read_error = 0;
  for (;;) {
    if ((read_error = refill()) != 0) break;
    const std::size_t feed = index_.next_feed(0);
    // A line feed makes this at least 1, so 0 means the end of the file, and the gathered text is
    // then a last line without a line end.
    const std::size_t take = feed != std::string_view::npos ? feed + 1 : filled_;
    position_ = take;
    grow_spill(take);
    spill_.append(reinterpret_cast<const char*>(buffer_.get()), take);
    if (feed != std::string_view::npos || take == 0) break;
  }

  if (read_error != 0) return errors::os_failure(os_error_text(read_error));
  // Validation waits for the whole line because a block boundary can fall inside a character.
  if (!is_valid(spill_)) return errors::stream_not_utf8();
  // The line end is removed only after gathering, since a block can end between its two bytes:
  // "abc\r" followed by "\n" gives "abc" and an end_length of 2.
  const std::string_view text = without_line_end(spill_);
  return std::optional<Line>{Line{text, mark_spilled(text, index_.marked_byte(), spill_marks_),
                                  mark_spilled(text, index_.quote_byte(), spill_quote_marks_),
                                  static_cast<std::uint8_t>(spill_.size() - text.size())}};
}

void LineReader::grow_spill(std::size_t more) {
  // By half again rather than double: the blocks freed on the way then add
  // up to room for the next one, which a 32-bit address space (wasm32)
  // needs to hold a line of a gigabyte or more.
  const std::size_t needed = spill_.size() + more;
  // With 8192 bytes gathered and 8192 more to add, needed is 16384 and the reserve is 16384 + 4096
  // = 20480.
  if (needed > spill_.capacity()) spill_.reserve(needed + spill_.size() / 2);
}

ByteMarks LineReader::mark_spilled(std::string_view text, std::optional<std::uint8_t> byte,
                                   std::vector<std::uint64_t>& words) {
  if (!byte) return {};
  // The result points into this vector, so it holds only until the next resize or release. A text
  // of 100 bytes takes two words, and its first byte is bit 0.
  words.resize(mark_words(text.size()));
  mark_byte(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), *byte, words.data());
  return {words.data(), 0};
}

}  // namespace dsv
