#include "parsing/block_index.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

// Bit k of a mark word is byte k of its 64 in memory. The vector forms get
// that order from their lanes on little-endian hosts only; the word form
// loads every word as little-endian, so it holds on either byte order.
#if defined(__SSE2__) || defined(__aarch64__)
static_assert(std::endian::native == std::endian::little, "the vector scan is little-endian only");
#endif

namespace dsv {

namespace {

// The few operations the scan needs, on 16 bytes at a time: a load, one
// byte repeated, a bitwise or, the bits of the bytes of 64 that equal a
// repeated byte, and whether any byte has its high bit set.
#if defined(__SSE2__)

using Bytes16 = __m128i;

Bytes16 load16(const std::uint8_t* bytes) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}
Bytes16 repeated(std::uint8_t byte) noexcept { return _mm_set1_epi8(static_cast<char>(byte)); }
Bytes16 either(Bytes16 a, Bytes16 b) noexcept { return _mm_or_si128(a, b); }
bool any_high(Bytes16 bytes) noexcept { return _mm_movemask_epi8(bytes) != 0; }

std::uint64_t equal_bits(const Bytes16 (&parts)[4], Bytes16 needle) noexcept {
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    const auto mask =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(parts[part], needle)));
    bits |= std::uint64_t{mask} << (16 * part);
  }
  return bits;
}

#elif defined(__aarch64__)

using Bytes16 = uint8x16_t;

Bytes16 load16(const std::uint8_t* bytes) noexcept { return vld1q_u8(bytes); }
Bytes16 repeated(std::uint8_t byte) noexcept { return vdupq_n_u8(byte); }
Bytes16 either(Bytes16 a, Bytes16 b) noexcept { return vorrq_u8(a, b); }
bool any_high(Bytes16 bytes) noexcept { return vmaxvq_u8(bytes) >= 0x80; }

// NEON has no movemask: each equal byte keeps one bit of its lane's place,
// and three pairwise additions gather the 64 bits in order.
std::uint64_t equal_bits(const Bytes16 (&parts)[4], Bytes16 needle) noexcept {
  static const std::uint8_t kPlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                           1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t places = vld1q_u8(kPlaces);
  const uint8x16_t m0 = vandq_u8(vceqq_u8(parts[0], needle), places);
  const uint8x16_t m1 = vandq_u8(vceqq_u8(parts[1], needle), places);
  const uint8x16_t m2 = vandq_u8(vceqq_u8(parts[2], needle), places);
  const uint8x16_t m3 = vandq_u8(vceqq_u8(parts[3], needle), places);
  uint8x16_t sum = vpaddq_u8(vpaddq_u8(m0, m1), vpaddq_u8(m2, m3));
  sum = vpaddq_u8(sum, sum);
  return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
}

#else

// Two words in ordinary registers, for every other target.
struct Bytes16 {
  std::uint64_t low;
  std::uint64_t high;
};

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Shifts rather than a builtin, since MSVC also takes this path; compilers
// make it one instruction.
constexpr std::uint64_t byte_swapped(std::uint64_t word) noexcept {
  std::uint64_t swapped = 0;
  for (int byte = 0; byte < 8; ++byte) swapped = (swapped << 8) | ((word >> (8 * byte)) & 0xFF);
  return swapped;
}
static_assert(byte_swapped(0x0102030405060708ull) == 0x0807060504030201ull);

// Byte k of memory is byte k of the word from the low end, as packed()
// expects, whatever the host's byte order.
std::uint64_t load_word(const std::uint8_t* bytes) noexcept {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = byte_swapped(word);
  return word;
}

// A high bit in each byte of `word` that equals the byte repeated in
// `pattern`, and nowhere else: no carry crosses a byte.
std::uint64_t matching_bytes(std::uint64_t word, std::uint64_t pattern) noexcept {
  constexpr std::uint64_t kLowBits = kEveryByte * 0x7F;
  const std::uint64_t diff = word ^ pattern;
  return ~(((diff & kLowBits) + kLowBits) | diff | kLowBits);
}

// The bytes flagged by matching_bytes, packed into the low 8 bits.
std::uint64_t packed(std::uint64_t flags) noexcept {
  return ((flags >> 7) * 0x0102040810204080ull) >> 56;
}

Bytes16 load16(const std::uint8_t* bytes) noexcept {
  return {load_word(bytes), load_word(bytes + 8)};
}
Bytes16 repeated(std::uint8_t byte) noexcept { return {kEveryByte * byte, kEveryByte * byte}; }
Bytes16 either(Bytes16 a, Bytes16 b) noexcept { return {a.low | b.low, a.high | b.high}; }
bool any_high(Bytes16 bytes) noexcept {
  return ((bytes.low | bytes.high) & (kEveryByte * 0x80)) != 0;
}

std::uint64_t equal_bits(const Bytes16 (&parts)[4], Bytes16 needle) noexcept {
  std::uint64_t bits = 0;
  for (std::size_t part = 0; part < 4; ++part) {
    bits |= packed(matching_bytes(parts[part].low, needle.low)) << (16 * part);
    bits |= packed(matching_bytes(parts[part].high, needle.high)) << (16 * part + 8);
  }
  return bits;
}

#endif

struct Bytes64 {
  Bytes16 parts[4];
};

Bytes64 load64(const std::uint8_t* chunk) noexcept {
  return {{load16(chunk), load16(chunk + 16), load16(chunk + 32), load16(chunk + 48)}};
}

// The marks of one 64-byte chunk: bit k set where chunk[k] is the byte.
struct ChunkBits {
  std::uint64_t feeds;
  std::uint64_t marked;
};

class ChunkScanner {
 public:
  explicit ChunkScanner(std::uint8_t marked)
      : feed_(repeated('\n')), marked_(repeated(marked)), high_(repeated(0)) {}

  ChunkBits scan(const std::uint8_t* chunk) noexcept {
    const Bytes64 bytes = load64(chunk);
    const auto& parts = bytes.parts;
    high_ = either(high_, either(either(parts[0], parts[1]), either(parts[2], parts[3])));
    return {equal_bits(parts, feed_), equal_bits(parts, marked_)};
  }

  // scan(), and the bits of `quote` from the same load.
  ChunkBits scan(const std::uint8_t* chunk, Bytes16 quote, std::uint64_t& quotes) noexcept {
    const Bytes64 bytes = load64(chunk);
    const auto& parts = bytes.parts;
    high_ = either(high_, either(either(parts[0], parts[1]), either(parts[2], parts[3])));
    quotes = equal_bits(parts, quote);
    return {equal_bits(parts, feed_), equal_bits(parts, marked_)};
  }

  bool all_ascii() const noexcept { return !any_high(high_); }

 private:
  Bytes16 feed_;
  Bytes16 marked_;
  Bytes16 high_;
};

// Calls scan(chunk, word) for each 64 bytes of the text, in order; the last
// ones come from a zeroed copy, since the bytes past the text are not part
// of it. Returns the number of words scanned.
template <class Scan>
std::size_t for_each_chunk(const std::uint8_t* text, std::size_t size, Scan&& scan) noexcept {
  std::size_t word = 0;
  for (; size - 64 * word >= 64; ++word) scan(text + 64 * word, word);
  if (const std::size_t rest = size - 64 * word; rest != 0) {
    alignas(16) std::uint8_t chunk[64] = {};
    std::memcpy(chunk, text + 64 * word, rest);
    scan(chunk, word++);
  }
  return word;
}

}  // namespace

void mark_byte(const std::uint8_t* text, std::size_t size, std::uint8_t byte,
               std::uint64_t* words) noexcept {
  const Bytes16 needle = repeated(byte);
  const std::size_t scanned =
      for_each_chunk(text, size, [&](const std::uint8_t* chunk, std::size_t word) {
        words[word] = equal_bits(load64(chunk).parts, needle);
      });
  if (scanned == 0) words[0] = 0;
}

BlockIndex::BlockIndex(std::size_t capacity, std::optional<std::uint8_t> marked_byte,
                       std::optional<std::uint8_t> quote_byte)
    : marked_byte_(marked_byte),
      quote_byte_(quote_byte),
      feeds_(new std::uint64_t[(capacity + 63) / 64]()),
      marked_(new std::uint64_t[(capacity + 63) / 64]()),
      quotes_(quote_byte ? new std::uint64_t[(capacity + 63) / 64]() : nullptr) {}

bool BlockIndex::index(const std::uint8_t* block, std::size_t size) noexcept {
  if (quote_byte_) return index_with_quotes(block, size);
  // With no marked byte the second set of bits is still made, from a byte
  // that no text marks, so that there is one loop.
  ChunkScanner scanner(marked_byte_.value_or('\n'));
  const std::size_t words =
      for_each_chunk(block, size, [&](const std::uint8_t* chunk, std::size_t word) {
        const ChunkBits bits = scanner.scan(chunk);
        feeds_[word] = bits.feeds;
        marked_[word] = bits.marked;
      });
  words_in_use_ = words;
  return scanner.all_ascii();
}

// A loop of its own, so that the default mode's loop stays as it was.
bool BlockIndex::index_with_quotes(const std::uint8_t* block, std::size_t size) noexcept {
  ChunkScanner scanner(marked_byte_.value_or('\n'));
  const Bytes16 quote = repeated(*quote_byte_);
  const std::size_t words =
      for_each_chunk(block, size, [&](const std::uint8_t* chunk, std::size_t word) {
        const ChunkBits bits = scanner.scan(chunk, quote, quotes_[word]);
        feeds_[word] = bits.feeds;
        marked_[word] = bits.marked;
      });
  words_in_use_ = words;
  return scanner.all_ascii();
}

}  // namespace dsv
