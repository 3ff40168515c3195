// Well-formedness of UTF-8 (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), with the position and length of the first fault.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dsv {

enum class Utf8Verdict : std::uint8_t {
  Valid,       // every byte belongs to a whole, well-formed sequence
  Invalid,     // a sequence at valid_up_to is ill-formed; error_len bytes are at fault
  Incomplete,  // the bytes from valid_up_to are a well-formed start that the end cuts short
};

struct Utf8Report {
  Utf8Verdict verdict;
  std::size_t valid_up_to;  // length of the valid prefix
  std::uint8_t error_len;   // 1..3 for Invalid, else 0
};

[[nodiscard]] Utf8Report check_utf8(const std::uint8_t* bytes, std::size_t length) noexcept;

[[nodiscard]] inline bool is_valid_utf8(const std::uint8_t* bytes, std::size_t length) noexcept {
  return check_utf8(bytes, length).verdict == Utf8Verdict::Valid;
}

}  // namespace dsv
