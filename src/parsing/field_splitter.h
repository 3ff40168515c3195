// Splitting a line on a separator: "a,,b," gives "a", "", "b", "".
// k separators give k + 1 fields; no quoting, nothing trimmed or dropped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "boundary/status.h"
#include "parsing/block_index.h"
#include "parsing/word_masks.h"

namespace dsv {
namespace detail {

#if defined(__SSE2__)
// Bit k set where data[k] is the needle's byte, for 16 bytes. Elsewhere
// (aarch64 among them) the word-at-a-time form below does the same.
inline std::uint64_t matching_bits_16(const char* data, __m128i needle) noexcept {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, needle)));
}
#endif

// Bit k set where text[base + k] is the pattern's byte, for the up to 64
// bytes from `base`. A short rest reuses the text's last word when there is one.
inline std::uint64_t match_bits(std::string_view text, std::size_t base,
                                std::uint64_t pattern) noexcept {
  const char* const data = text.data();
  const std::size_t end = text.size() - base >= 64 ? base + 64 : text.size();
  std::uint64_t bits = 0;
  std::size_t at = base;
#if defined(__SSE2__)
  const __m128i needle = _mm_set1_epi8(static_cast<char>(pattern & 0xFF));
  for (; end - at >= 16; at += 16) bits |= matching_bits_16(data + at, needle) << (at - base);
  if (at == end) return bits;
  if (text.size() >= 16) {
    const auto seen = static_cast<unsigned>(16 - (end - at));
    return bits | (matching_bits_16(data + end - 16, needle) >> seen) << (at - base);
  }
#endif
  for (; end - at >= 8; at += 8)
    bits |= packed(matching_bytes(load_word(data + at), pattern)) << (at - base);
  if (at == end) return bits;
  if (text.size() >= 8) {
    const auto seen = static_cast<unsigned>(8 - (end - at));
    return bits | (packed(matching_bytes(load_word(data + end - 8), pattern)) >> seen)
                      << (at - base);
  }
  for (; at < end; ++at)
    if (static_cast<std::uint8_t>(data[at]) == (pattern & 0xFF)) bits |= 1ull << (at - base);
  return bits;
}

// for_each_field for a one-byte separator: the separators of 64 bytes at a
// time come from one mask, so a field costs neither a call nor a search
// that waits on the one before it.
template <class OnField>
Status for_each_field_by_mask(std::string_view line, char separator, std::uint64_t max_fields,
                              OnField& on_field) {
  if (max_fields == 0) return {};
  const std::uint64_t pattern = 0x0101010101010101ull * static_cast<std::uint8_t>(separator);
  std::size_t start = 0;
  std::uint64_t column = 0;
  for (std::size_t base = 0; base < line.size(); base += 64) {
    for (std::uint64_t bits = match_bits(line, base, pattern); bits != 0; bits &= bits - 1) {
      const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(bits));
      DSV_TRY(on_field(std::string_view(line.data() + start, at - start), column));
      start = at + 1;
      if (++column == max_fields) return {};
    }
  }
  return on_field(std::string_view(line.data() + start, line.size() - start), column);
}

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
    bits = marks.words[++word];
  }
  return on_field(std::string_view(text.data() + (start - marks.first_bit), end - start), column);
}

}  // namespace detail

// Offset of the first `byte` in `text` at or after `from`, or npos. Most
// fields are short: the next 16 bytes are tested in place, without a branch
// that depends on where in them the byte lies; the rest goes to memchr.
inline std::size_t find_byte(std::string_view text, std::size_t from, char byte) noexcept {
  const char* const data = text.data();
  if constexpr (std::endian::native == std::endian::little) {
    if (text.size() - from >= 16) {
      const std::uint64_t pattern = 0x0101010101010101ull * static_cast<std::uint8_t>(byte);
      const int low =
          std::countr_zero(detail::matching_bytes(detail::load_word(data + from), pattern));
      const int high =
          std::countr_zero(detail::matching_bytes(detail::load_word(data + from + 8), pattern));
      const int bit = low < 64 ? low : 64 + high;  // 128 when neither word holds the byte
      if (bit < 128) return from + (static_cast<std::size_t>(bit) >> 3);
      from += 16;
    }
  }
  const void* hit = std::memchr(data + from, byte, text.size() - from);
  return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - data;
}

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
  if constexpr (std::endian::native == std::endian::little) {
    if (step == 1)
      return detail::for_each_field_by_mask(line, separator.bytes()[0], max_fields, on_field);
  }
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

std::vector<std::string_view> split_fields(std::string_view line, const SeparatorUtf8& separator);

// The field without any U+FEFF at its start.
std::string_view trim_header_name(std::string_view field) noexcept;

}  // namespace dsv
