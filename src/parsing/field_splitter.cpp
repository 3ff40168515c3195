/*
 * Encodes a separator as UTF-8 once, so that finding it in a line is a plain byte search, and
 * strips leading byte order marks from header names.
 */
#include "parsing/field_splitter.h"

namespace dsv {

SeparatorUtf8::SeparatorUtf8(char32_t c) noexcept {
  auto put = [&](std::uint32_t byte) { bytes_[length_++] = static_cast<char>(byte); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

std::size_t SeparatorUtf8::find_multibyte(std::string_view text, std::size_t from) const noexcept {
  const std::size_t lead = length_ - 1;
  const char last = bytes_[lead];
  // No match can end before from + lead. For U+20AC (E2 82 AC) lead is 2, so a hit at or after
  // from + 2 has both earlier bytes inside the searched text, and the comparison reads nothing
  // before it.
  std::size_t scan = from + lead;
  while (scan < text.size()) {
    const std::size_t end = find_byte(text, scan, last);
    if (end == std::string_view::npos) break;
    if (std::memcmp(text.data() + end - lead, bytes_, lead) == 0) return end - lead;
    scan = end + 1;
  }
  return std::string_view::npos;
}

std::string_view trim_header_name(std::string_view field) noexcept {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (field.starts_with(kByteOrderMark)) field.remove_prefix(kByteOrderMark.size());
  return field;
}

}  // namespace dsv
