#include "boundary/utf8_validation.h"

#include <cstring>

namespace dsv {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t load_word(const std::uint8_t* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Skips ASCII a word at a time; most delimited text is ASCII. A short rest
// is tested with the text's last word, which may overlap bytes before it.
std::size_t skip_ascii(const std::uint8_t* bytes, std::size_t at, std::size_t length) noexcept {
  while (length - at >= 16) {
    if (((load_word(bytes + at) | load_word(bytes + at + 8)) & kHighBits) != 0) break;
    at += 16;
  }
  if (length - at >= 8 && (load_word(bytes + at) & kHighBits) == 0) at += 8;
  if (length - at < 8 && length >= 8 && (load_word(bytes + length - 8) & kHighBits) == 0)
    return length;
  while (at < length && bytes[at] < 0x80) ++at;
  return at;
}

struct SequenceRule {
  std::uint8_t length;      // bytes in the sequence; 0 for a byte that cannot lead
  std::uint8_t second_low;  // allowed range of the second byte
  std::uint8_t second_high;
};

constexpr SequenceRule rule_for(std::uint8_t lead) noexcept {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

constexpr bool is_continuation(std::uint8_t byte) noexcept { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Report check_utf8(const std::uint8_t* bytes, std::size_t length) noexcept {
  std::size_t at = 0;
  for (;;) {
    at = skip_ascii(bytes, at, length);
    if (at == length) return {Utf8Verdict::Valid, length, 0};

    const SequenceRule rule = rule_for(bytes[at]);
    if (rule.length == 0) return {Utf8Verdict::Invalid, at, 1};
    for (std::uint8_t k = 1; k < rule.length; ++k) {
      if (at + k >= length) return {Utf8Verdict::Incomplete, at, 0};
      const std::uint8_t byte = bytes[at + k];
      const bool fits =
          k == 1 ? (byte >= rule.second_low && byte <= rule.second_high) : is_continuation(byte);
      if (!fits) return {Utf8Verdict::Invalid, at, k};
    }
    at += rule.length;
  }
}

}  // namespace dsv
