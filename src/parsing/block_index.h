// Where a read block's line feeds, separator and quote bytes are, one bit per byte,
// found in one vector pass when the block arrives. Lines and fields are then
// found by walking bits, not by scanning the bytes again for each one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace dsv {

// One bit per byte of a text, set where the byte is the marked one. Bit k
// of a word stands for the word's k-th byte in memory.
struct ByteMarks {
  const std::uint64_t* words = nullptr;  // null when nothing was marked
  std::size_t first_bit = 0;             // the bit of the text's first byte
};

// Mark words that a text of `size` bytes needs: one per 64 bytes, and one
// for an empty text, whose first word the marks walk still reads.
constexpr std::size_t mark_words(std::size_t size) noexcept {
  return size == 0 ? 1 : (size + 63) / 64;
}

// Marks where `byte` is in a text that lies in no block (a line gathered
// over several), writing exactly mark_words(size) words from `words`.
void mark_byte(const std::uint8_t* text, std::size_t size, std::uint8_t byte,
               std::uint64_t* words) noexcept;

class BlockIndex {
 public:
  // For blocks of up to `capacity` bytes, a mark word per 64 of them.
  // `marked_byte` is the byte whose places marks() gives (a one-byte
  // separator), or none; `quote_byte` the one quote_marks() gives, or none.
  BlockIndex(std::size_t capacity, std::optional<std::uint8_t> marked_byte,
             std::optional<std::uint8_t> quote_byte = std::nullopt);

  // Indexes a new block. True when every byte of it is below 0x80.
  bool index(const std::uint8_t* block, std::size_t size) noexcept;

  // Offset of the first line feed at or after `from`, or npos.
  std::size_t next_feed(std::size_t from) const noexcept {
    std::size_t word = from / 64;
    if (word >= words_in_use_) return std::string_view::npos;
    std::uint64_t bits = feeds_[word] & (~0ull << (from % 64));
    while (bits == 0) {
      if (++word == words_in_use_) return std::string_view::npos;
      bits = feeds_[word];
    }
    return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  }

  std::optional<std::uint8_t> marked_byte() const noexcept { return marked_byte_; }
  std::optional<std::uint8_t> quote_byte() const noexcept { return quote_byte_; }

  // The marked bytes of the block's text that starts at `offset`, which
  // lies inside the block (an empty text too: before its end).
  ByteMarks marks(std::size_t offset) const noexcept {
    return marked_byte_ ? ByteMarks{marked_.get(), offset} : ByteMarks{};
  }
  // The same for the quote byte.
  ByteMarks quote_marks(std::size_t offset) const noexcept {
    return quote_byte_ ? ByteMarks{quotes_.get(), offset} : ByteMarks{};
  }

 private:
  bool index_with_quotes(const std::uint8_t* block, std::size_t size) noexcept;

  std::optional<std::uint8_t> marked_byte_;
  std::optional<std::uint8_t> quote_byte_;
  std::unique_ptr<std::uint64_t[]> feeds_;
  std::unique_ptr<std::uint64_t[]> marked_;
  std::unique_ptr<std::uint64_t[]> quotes_;  // allocated only with a quote byte
  std::size_t words_in_use_ = 0;
};

}  // namespace dsv
