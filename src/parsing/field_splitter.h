// Splitting a line on a separator: "a,,b," gives "a", "", "b", "".
// k separators give k + 1 fields; no quoting, nothing trimmed or dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "boundary/status.h"

namespace dsv {

// The UTF-8 encoding of one character other than U+0000.
class SeparatorUtf8 {
 public:
  explicit SeparatorUtf8(char32_t separator) noexcept;

  std::string_view bytes() const noexcept { return {bytes_, length_}; }

  // Offset of the first whole occurrence at or after `from`, or npos. Scans
  // for the last byte and compares the rest only there: in well-formed
  // UTF-8 a match always starts on a character boundary.
  std::size_t find(std::string_view text, std::size_t from) const noexcept {
    if (length_ == 1) {
      const void* hit = std::memchr(text.data() + from, bytes_[0], text.size() - from);
      return hit == nullptr ? std::string_view::npos : static_cast<const char*>(hit) - text.data();
    }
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
  std::size_t start = 0;
  const std::size_t step = separator.bytes().size();
  for (std::uint64_t column = 0; column < max_fields; ++column) {
    const std::size_t at = separator.find(line, start);
    if (at == std::string_view::npos) return on_field(line.substr(start), column);
    DSV_TRY(on_field(line.substr(start, at - start), column));
    start = at + step;
  }
  return {};
}

std::vector<std::string_view> split_fields(std::string_view line, const SeparatorUtf8& separator);

// The field without any U+FEFF at its start.
std::string_view trim_header_name(std::string_view field) noexcept;

}  // namespace dsv
