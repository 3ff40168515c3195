#include "parsing/block_index.h"

#include <cstring>

#include "parsing/word_masks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace dsv {
namespace {

constexpr std::uint8_t kLineFeed = '\n';

// The marks of one 64-byte chunk: bit k set where chunk[k] is the byte.
struct ChunkBits {
  std::uint64_t feeds;
  std::uint64_t marked;
};

#if defined(__SSE2__)

class ChunkScanner {
 public:
  explicit ChunkScanner(std::uint8_t marked)
      : feed_(_mm_set1_epi8(static_cast<char>(kLineFeed))),
        marked_(_mm_set1_epi8(static_cast<char>(marked))) {}

  ChunkBits scan(const std::uint8_t* chunk) noexcept {
    ChunkBits bits{0, 0};
    for (std::size_t part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * part));
      high_ = _mm_or_si128(high_, bytes);
      bits.feeds |= mask_of(_mm_cmpeq_epi8(bytes, feed_)) << (16 * part);
      bits.marked |= mask_of(_mm_cmpeq_epi8(bytes, marked_)) << (16 * part);
    }
    return bits;
  }

  bool all_ascii() const noexcept { return _mm_movemask_epi8(high_) == 0; }

 private:
  static std::uint64_t mask_of(__m128i equal) noexcept {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(equal));
  }

  __m128i feed_;
  __m128i marked_;
  __m128i high_ = _mm_setzero_si128();
};

#elif defined(__aarch64__)

class ChunkScanner {
 public:
  explicit ChunkScanner(std::uint8_t marked)
      : feed_(vdupq_n_u8(kLineFeed)), marked_(vdupq_n_u8(marked)) {}

  ChunkBits scan(const std::uint8_t* chunk) noexcept {
    const uint8x16_t b0 = vld1q_u8(chunk);
    const uint8x16_t b1 = vld1q_u8(chunk + 16);
    const uint8x16_t b2 = vld1q_u8(chunk + 32);
    const uint8x16_t b3 = vld1q_u8(chunk + 48);
    high_ = vorrq_u8(high_, vorrq_u8(vorrq_u8(b0, b1), vorrq_u8(b2, b3)));
    return {mask_of(b0, b1, b2, b3, feed_), mask_of(b0, b1, b2, b3, marked_)};
  }

  bool all_ascii() const noexcept { return vmaxvq_u8(high_) < 0x80; }

 private:
  // Each byte keeps one bit of its lane's place; three pairwise additions
  // then gather the 64 bits in order.
  static std::uint64_t mask_of(uint8x16_t b0, uint8x16_t b1, uint8x16_t b2, uint8x16_t b3,
                               uint8x16_t needle) noexcept {
    static const std::uint8_t kPlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                             1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t places = vld1q_u8(kPlaces);
    const uint8x16_t m0 = vandq_u8(vceqq_u8(b0, needle), places);
    const uint8x16_t m1 = vandq_u8(vceqq_u8(b1, needle), places);
    const uint8x16_t m2 = vandq_u8(vceqq_u8(b2, needle), places);
    const uint8x16_t m3 = vandq_u8(vceqq_u8(b3, needle), places);
    uint8x16_t sum = vpaddq_u8(vpaddq_u8(m0, m1), vpaddq_u8(m2, m3));
    sum = vpaddq_u8(sum, sum);
    return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
  }

  uint8x16_t feed_;
  uint8x16_t marked_;
  uint8x16_t high_ = vdupq_n_u8(0);
};

#else

// Eight bytes at a time in ordinary registers, for every other target.
class ChunkScanner {
 public:
  explicit ChunkScanner(std::uint8_t marked)
      : feed_(detail::kEveryByte * kLineFeed), marked_(detail::kEveryByte * marked) {}

  ChunkBits scan(const std::uint8_t* chunk) noexcept {
    ChunkBits bits{0, 0};
    for (std::size_t part = 0; part < 8; ++part) {
      std::uint64_t word = detail::load_word(chunk + 8 * part);
      if constexpr (std::endian::native == std::endian::big) word = reversed_bytes(word);
      high_ |= word;
      bits.feeds |= detail::packed(detail::matching_bytes(word, feed_)) << (8 * part);
      bits.marked |= detail::packed(detail::matching_bytes(word, marked_)) << (8 * part);
    }
    return bits;
  }

  bool all_ascii() const noexcept { return (high_ & (detail::kEveryByte * 0x80)) == 0; }

 private:
  static std::uint64_t reversed_bytes(std::uint64_t word) noexcept {
    std::uint64_t reversed = 0;
    for (int k = 0; k < 8; ++k) reversed = (reversed << 8) | ((word >> (8 * k)) & 0xFF);
    return reversed;
  }

  std::uint64_t feed_;
  std::uint64_t marked_;
  std::uint64_t high_ = 0;
};

#endif

}  // namespace

BlockIndex::BlockIndex(std::size_t capacity, std::optional<std::uint8_t> marked_byte)
    : marked_byte_(marked_byte),
      feeds_(new std::uint64_t[capacity / 64 + 1]()),
      marked_(new std::uint64_t[capacity / 64 + 1]()) {}

bool BlockIndex::index(const std::uint8_t* block, std::size_t size) noexcept {
  // With no marked byte the second set of bits is still made, from a byte
  // that no text marks, so that there is one loop.
  ChunkScanner scanner(marked_byte_.value_or(kLineFeed));
  std::size_t word = 0;
  for (; size - 64 * word >= 64; ++word) {
    const ChunkBits bits = scanner.scan(block + 64 * word);
    feeds_[word] = bits.feeds;
    marked_[word] = bits.marked;
  }
  if (const std::size_t rest = size - 64 * word; rest != 0) {
    // The block's last bytes are scanned from a zeroed copy: the bytes
    // past them in the buffer are not part of this block.
    alignas(16) std::uint8_t chunk[64] = {};
    std::memcpy(chunk, block + 64 * word, rest);
    const ChunkBits bits = scanner.scan(chunk);
    feeds_[word] = bits.feeds;
    marked_[word] = bits.marked;
    ++word;
  }
  words_in_use_ = word;
  return scanner.all_ascii();
}

}  // namespace dsv
