// Splitting a line on a separator: "a,,b," gives "a", "", "b", "".
// k separators give k + 1 fields; no quoting, nothing trimmed or dropped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "boundary/status.h"
#include "parsing/block_index.h"

namespace dsv {
namespace detail {

// for_each_field over a text whose separator bytes are already marked: a
// field costs a few bit operations on the marks, and no look at its bytes.
template <class OnField>
Status for_each_field_by_marks(std::string_view text, ByteMarks marks, std::uint64_t max_fields,
                               OnField& on_field) {
  if (max_fields == 0) return {};
  const std::size_t end = marks.first_bit + text.size();
  const std::size_t last_word = end / 64;
  std::size_t word = marks.first_bit / 64;
  std::uint64_t bits = marks.words[word] & (~0ull << (marks.first_bit % 64));
  std::size_t start = marks.first_bit;
  std::uint64_t column = 0;
  for (;;) {
    if (word == last_word) bits &= (1ull << (end % 64)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      DSV_TRY(
          on_field(std::string_view(text.data() + (start - marks.first_bit), at - start), column));
      start = at + 1;
      if (++column == max_fields) return {};
    }
    if (word == last_word) break;
    // A text that ends on a word boundary has no bit in the word after it,
    // which may lie past the block's last word: it is not read.
    if (++word == last_word && end % 64 == 0) break;
    bits = marks.words[word];
  }
  return on_field(std::string_view(text.data() + (start - marks.first_bit), end - start), column);
}

}  // namespace detail

// The UTF-8 encoding of one character other than U+0000.
class SeparatorUtf8 {
 public:
  explicit SeparatorUtf8(char32_t separator) noexcept;

  std::string_view bytes() const noexcept { return {bytes_, length_}; }

  // The separator's byte when it is one byte long (an ASCII character).
  std::optional<std::uint8_t> single_byte() const noexcept {
    if (length_ != 1) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[0]);
  }

  // Offset of the first whole occurrence at or after `from`, or npos. Scans
  // for the last byte and compares the rest only there: in well-formed
  // UTF-8 a match always starts on a character boundary.
  std::size_t find(std::string_view text, std::size_t from) const noexcept {
    if (length_ == 1) return find_byte(text, from, bytes_[0]);
    return find_multibyte(text, from);
  }

 private:
  // Offset of the first `byte` in `text` at or after `from`, or npos.
  static std::size_t find_byte(std::string_view text, std::size_t from, char byte) noexcept {
    const void* hit = std::memchr(text.data() + from, byte, text.size() - from);
    return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - text.data();
  }
  std::size_t find_multibyte(std::string_view text, std::size_t from) const noexcept;

  char bytes_[4] = {};
  std::size_t length_ = 0;
};

inline constexpr std::uint64_t kAllFields = UINT64_MAX;

// Calls on_field(field, column) for the first `max_fields` fields in order,
// and hands on the first CallError it returns.
template <class OnField>
Status for_each_field(std::string_view line, const SeparatorUtf8& separator,
                      std::uint64_t max_fields, OnField&& on_field) {
  const std::size_t step = separator.bytes().size();
  std::size_t start = 0;
  for (std::uint64_t column = 0; column < max_fields; ++column) {
    const std::size_t at = separator.find(line, start);
    if (at == std::string_view::npos) return on_field(line.substr(start), column);
    DSV_TRY(on_field(line.substr(start, at - start), column));
    start = at + step;
  }
  return {};
}

// The same, for a text whose bytes equal to a one-byte separator are marked
// (`marks.words` set), or whose marks are absent.
template <class OnField>
Status for_each_field(std::string_view line, ByteMarks marks, const SeparatorUtf8& separator,
                      std::uint64_t max_fields, OnField&& on_field) {
  if (marks.words != nullptr)
    return detail::for_each_field_by_marks(line, marks, max_fields, on_field);
  return for_each_field(line, separator, max_fields, on_field);
}

// The field without any U+FEFF at its start.
std::string_view trim_header_name(std::string_view field) noexcept;

}  // namespace dsv
