// Takes the settings of a fuzz case from the front of its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "utf8_reference.h"

namespace dsv_fuzz {

class InputCursor {
 public:
  explicit InputCursor(std::string_view input) : rest_(input) {}

  // The next byte, or 0 once the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
  }

  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// Bytes in a heap block of exactly their size, so that the sanitizers catch
// a read one byte past the end (a std::string may have room behind it).
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view bytes)
      : bytes_(std::make_unique<char[]>(bytes.size())), size_(bytes.size()) {
    if (size_ != 0) std::memcpy(bytes_.get(), bytes.data(), size_);
  }
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// A separator of one to four UTF-8 bytes, never U+0000 or a surrogate.
inline char32_t separator_from(InputCursor& in) {
  const std::uint8_t kind = in.byte();
  const std::uint32_t value =
      (std::uint32_t{in.byte()} << 16) | (std::uint32_t{in.byte()} << 8) | std::uint32_t{in.byte()};
  switch (kind % 4) {
    case 0: return static_cast<char32_t>(1 + value % 0x7F);
    case 1: return static_cast<char32_t>(0x80 + value % (0x800 - 0x80));
    case 2: {
      const std::uint32_t c = 0x800 + value % (0x10000 - 0x800);
      return static_cast<char32_t>(c >= 0xD800 && c <= 0xDFFF ? c + 0x800 : c);
    }
    default: return static_cast<char32_t>(0x10000 + value % 0x100000);
  }
}

// A well-formed line from raw input: taken as it is when it is UTF-8 already;
// otherwise each byte from 0x80 picks a character that is hard on a
// splitter: the separator, characters that share its trailing bytes, a BOM,
// a CR, or characters of every length.
inline std::string well_formed_text(std::string_view raw, char32_t separator) {
  if (reference_check_utf8(raw).verdict == dsv::Utf8Verdict::Valid) return std::string(raw);
  const std::string sep = encode_scalar(separator);
  std::string lookalike = sep;  // the separator's trailing bytes under another lead byte
  if (sep.size() == 2) lookalike[0] = sep[0] == '\xC3' ? '\xC4' : '\xC3';
  if (sep.size() == 3) lookalike[0] = sep[0] == '\xE1' ? '\xE3' : '\xE1';
  if (sep.size() == 4) lookalike[0] = sep[0] == '\xF1' ? '\xF2' : '\xF1';
  const std::string shared_last = std::string("\xC2") + sep.back();
  const std::string palette[8] = {sep,
                                  lookalike,
                                  sep.size() > 1 ? shared_last : sep,
                                  "\xEF\xBB\xBF",
                                  "\r",
                                  "\xC3\xA9",
                                  "\xE2\x82\xAC",
                                  "\xF0\x9F\x98\x80"};
  std::string text;
  for (const char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80)
      text += c;
    else
      text += palette[byte % 8];
  }
  return text;
}

}  // namespace dsv_fuzz
