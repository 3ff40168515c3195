// Byte tests on eight bytes at once in an ordinary register, for targets and
// tails that vector code does not cover. Byte k of a word is the k-th byte in
// memory on little-endian targets.
#pragma once

#include <cstdint>
#include <cstring>

namespace dsv::detail {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// A high bit in each byte of `word` that equals the byte repeated in
// `pattern`, and nowhere else: no carry crosses a byte.
inline std::uint64_t matching_bytes(std::uint64_t word, std::uint64_t pattern) noexcept {
  constexpr std::uint64_t kLowBits = kEveryByte * 0x7F;
  const std::uint64_t diff = word ^ pattern;
  return ~(((diff & kLowBits) + kLowBits) | diff | kLowBits);
}

inline std::uint64_t load_word(const void* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// The bytes of `word` flagged by matching_bytes, packed into its low 8 bits.
inline std::uint64_t packed(std::uint64_t flags) noexcept {
  return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}

}  // namespace dsv::detail
