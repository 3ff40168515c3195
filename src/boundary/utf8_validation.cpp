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

// A shift-based automaton for the same rules: each byte's row holds, for
// every state, the next state, six bits apiece; a state is its shift. One
// shift and mask per byte, with no branch on the data, for text that is not
// ASCII. It only says valid or not; the careful walk below says where.
enum Utf8State : std::uint32_t {
  kAccept = 0,
  kError = 6,
  kTail1 = 12,    // one continuation byte to come
  kTail2 = 18,    // two
  kTail3 = 24,    // three
  kAfterE0 = 30,  // then A0..BF, one more
  kAfterED = 36,  // then 80..9F, one more
  kAfterF0 = 42,  // then 90..BF, two more
  kAfterF4 = 48,  // then 80..8F, two more
};

constexpr Utf8State next_state(Utf8State state, std::uint8_t byte) noexcept {
  const bool continuation = is_continuation(byte);
  switch (state) {
    case kAccept: {
      if (byte < 0x80) return kAccept;
      if (byte == 0xE0) return kAfterE0;
      if (byte == 0xED) return kAfterED;
      if (byte == 0xF0) return kAfterF0;
      if (byte == 0xF4) return kAfterF4;
      const std::uint8_t length = rule_for(byte).length;
      return length == 2 ? kTail1 : length == 3 ? kTail2 : length == 4 ? kTail3 : kError;
    }
    case kTail1: return continuation ? kAccept : kError;
    case kTail2: return continuation ? kTail1 : kError;
    case kTail3: return continuation ? kTail2 : kError;
    case kAfterE0: return byte >= 0xA0 && byte <= 0xBF ? kTail1 : kError;
    case kAfterED: return byte >= 0x80 && byte <= 0x9F ? kTail1 : kError;
    case kAfterF0: return byte >= 0x90 && byte <= 0xBF ? kTail2 : kError;
    case kAfterF4: return byte >= 0x80 && byte <= 0x8F ? kTail2 : kError;
    default: return kError;
  }
}

struct Utf8Automaton {
  std::uint64_t rows[256];
  constexpr Utf8Automaton() : rows() {
    constexpr Utf8State kStates[] = {kAccept,  kError,   kTail1,   kTail2,  kTail3,
                                     kAfterE0, kAfterED, kAfterF0, kAfterF4};
    for (int byte = 0; byte < 256; ++byte)
      for (const Utf8State state : kStates)
        rows[byte] |= std::uint64_t{next_state(state, static_cast<std::uint8_t>(byte))} << state;
  }
};
constexpr Utf8Automaton kAutomaton;

bool well_formed(const std::uint8_t* bytes, std::size_t at, std::size_t length) noexcept {
  std::uint64_t state = kAccept;
  for (; at < length; ++at) state = (kAutomaton.rows[bytes[at]] >> state) & 63;
  return state == kAccept;
}

}  // namespace

Utf8Report check_utf8(const std::uint8_t* bytes, std::size_t length) noexcept {
  std::size_t at = skip_ascii(bytes, 0, length);
  if (at == length) return {Utf8Verdict::Valid, length, 0};
  if (well_formed(bytes, at, length)) return {Utf8Verdict::Valid, length, 0};
  // Only faulty text gets here: find the fault and what kind it is.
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
