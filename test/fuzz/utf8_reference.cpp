#include "utf8_reference.h"

#include <unordered_set>

namespace dsv_fuzz {
namespace {

// A byte string of at most four bytes, with its length, as one number.
std::uint64_t key_of(std::string_view bytes) {
  std::uint64_t key = bytes.size();
  for (const char c : bytes) key = (key << 8) | static_cast<unsigned char>(c);
  return key;
}

struct Encodings {
  std::unordered_set<std::uint64_t> whole;     // the encoding of some scalar value
  std::unordered_set<std::uint64_t> prefixes;  // a non-empty start of one, the whole included

  Encodings() {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // surrogates are not scalar values
      const std::string bytes = encode_scalar(c);
      whole.insert(key_of(bytes));
      for (std::size_t k = 1; k <= bytes.size(); ++k)
        prefixes.insert(key_of(std::string_view(bytes).substr(0, k)));
    }
  }
};

const Encodings& encodings() {
  static const Encodings table;
  return table;
}

}  // namespace

std::string encode_scalar(char32_t c) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
  if (c <= 0x7F) return {byte(c)};
  if (c <= 0x7FF) return {byte(0xC0 | (c >> 6)), byte(0x80 | (c & 0x3F))};
  if (c <= 0xFFFF)
    return {byte(0xE0 | (c >> 12)), byte(0x80 | ((c >> 6) & 0x3F)), byte(0x80 | (c & 0x3F))};
  return {byte(0xF0 | (c >> 18)), byte(0x80 | ((c >> 12) & 0x3F)), byte(0x80 | ((c >> 6) & 0x3F)),
          byte(0x80 | (c & 0x3F))};
}

dsv::Utf8Report reference_check_utf8(std::string_view bytes) {
  const Encodings& table = encodings();
  std::size_t at = 0;
  while (at < bytes.size()) {
    // The longest start of a well-formed sequence here, and whether it is whole.
    std::size_t longest = 0;
    std::size_t whole = 0;
    for (std::size_t k = 1; k <= 4 && at + k <= bytes.size(); ++k) {
      const std::uint64_t key = key_of(bytes.substr(at, k));
      if (!table.prefixes.contains(key)) break;
      longest = k;
      if (table.whole.contains(key)) whole = k;
    }
    if (whole != 0) {
      at += whole;
      continue;
    }
    if (longest != 0 && at + longest == bytes.size()) return {dsv::Utf8Verdict::Incomplete, at, 0};
    const std::size_t error_len = longest == 0 ? 1 : longest;
    return {dsv::Utf8Verdict::Invalid, at, static_cast<std::uint8_t>(error_len)};
  }
  return {dsv::Utf8Verdict::Valid, bytes.size(), 0};
}

}  // namespace dsv_fuzz
