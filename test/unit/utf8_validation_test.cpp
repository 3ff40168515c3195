// The UTF-8 check's verdicts and positions, a few lines per kind of fault.
#include "boundary/utf8_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace dsv {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the enum's own
// namespace; elsewhere a failed comparison would not show the verdict's name.
void PrintTo(Utf8Verdict verdict, std::ostream* out) {
  // Indexed by the enumerator's value: the order must match the enum, and a verdict without a name
  // here would read past the array.
  constexpr const char* kNames[] = {"Valid", "Invalid", "Incomplete"};
  *out << kNames[static_cast<int>(verdict)];
}
}  // namespace dsv

namespace {

using dsv::Utf8Verdict;

struct Utf8Case {
  const char* what;
  // A view, not a copy: whatever it points to must outlive the table. Built from a plain literal
  // it also ends at the first NUL, so a case with an embedded NUL needs an explicit length.
  std::string_view bytes;
  Utf8Verdict verdict;
  // Otherwise the offset where the faulty sequence starts, not of the byte that breaks it: "ab"
  // followed by ED BF BF gives 2.
  std::size_t valid_up_to;  // for Valid, the whole length
  // How many bytes the rejected start spans. E1 80 z gives 2, because E1 80 could still begin a
  // character; E0 80 gives 1, because 80 cannot follow E0. Rows that are Valid or Incomplete leave
  // it at 0.
  std::uint8_t error_len = 0;
};

// ASCII before a fault, long enough that the check skips it a word at a time.
const std::string kAscii(21, 'a');

std::vector<Utf8Case> cases() {
  const auto after_ascii = [](std::string_view tail) { return kAscii + std::string(tail); };
  // Static because the rows keep only views: a local string would be destroyed on return and leave
  // the caller's table dangling. The fault starts at offset 21, which is not a multiple of 4 or 8.
  static const std::string long_surrogate = after_ascii("\xED\xA0\x80");
  static const std::string long_cut = after_ascii("\xF0\x9F\x98");
  // ASCII on both sides makes the check go back to plain text after a multi-byte character: 21 + 4
  // + 21 = 46 bytes.
  static const std::string long_valid = after_ascii("\xF0\x9F\x98\x80") + kAscii;
  return {
      {"empty", "", Utf8Verdict::Valid, 0},
      {"one byte", "a\x7F", Utf8Verdict::Valid, 2},
      {"two bytes, lowest and highest", "\xC2\x80\xDF\xBF", Utf8Verdict::Valid, 4},
      {"three bytes, around the surrogates", "\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       Utf8Verdict::Valid, 12},
      {"four bytes, lowest and U+10FFFF", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", Utf8Verdict::Valid,
       8},
      {"four bytes between ASCII runs", long_valid, Utf8Verdict::Valid, long_valid.size()},

      {"overlong two bytes, C0", "x\xC0\x80", Utf8Verdict::Invalid, 1, 1},
      {"overlong two bytes, C1", "\xC1\xBF", Utf8Verdict::Invalid, 0, 1},
      {"overlong three bytes", "\xE0\x9F\xBF", Utf8Verdict::Invalid, 0, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", Utf8Verdict::Invalid, 0, 1},

      {"first surrogate", "\xED\xA0\x80", Utf8Verdict::Invalid, 0, 1},
      {"last surrogate", "ab\xED\xBF\xBF", Utf8Verdict::Invalid, 2, 1},
      {"surrogate after ASCII words", long_surrogate, Utf8Verdict::Invalid, kAscii.size(), 1},

      {"just above U+10FFFF after F4", "\xF4\x90\x80\x80", Utf8Verdict::Invalid, 0, 1},
      {"the top of the range after F4", "\xF4\xBF\xBF\xBF", Utf8Verdict::Invalid, 0, 1},
      {"F5 can never lead", "\xF5\x80\x80\x80", Utf8Verdict::Invalid, 0, 1},
      {"FF can never lead", "a\xFF", Utf8Verdict::Invalid, 1, 1},

      {"two-byte lead at the end", "a\xC2", Utf8Verdict::Incomplete, 1},
      {"three-byte sequence cut after two", "\xE1\x80", Utf8Verdict::Incomplete, 0},
      {"E0 A0 at the end is a start", "\xE0\xA0", Utf8Verdict::Incomplete, 0},
      {"E0 80 at the end is not", "\xE0\x80", Utf8Verdict::Invalid, 0, 1},
      {"four-byte sequence cut after three", long_cut, Utf8Verdict::Incomplete, kAscii.size()},
      {"F4 8F at the end is a start", "\xF4\x8F", Utf8Verdict::Incomplete, 0},
      {"F4 90 at the end is not", "\xF4\x90", Utf8Verdict::Invalid, 0, 1},

      {"cut short by ASCII after two of three", "\xE1\x80z", Utf8Verdict::Invalid, 0, 2},
      {"cut short by ASCII after three of four", "\xF1\x80\x80z", Utf8Verdict::Invalid, 0, 3},
      {"cut short by a new lead", "\xC3\xA9\xE2\x82\xC3\xA9", Utf8Verdict::Invalid, 2, 2},

      {"stray continuation first", "\x80", Utf8Verdict::Invalid, 0, 1},
      {"stray continuation after a whole character", "\xC3\xA9\xBF", Utf8Verdict::Invalid, 2, 1},
      {"one continuation too many", "\xE2\x82\xAC\xAC", Utf8Verdict::Invalid, 3, 1},
  };
}

TEST(Utf8ValidationTest, VerdictAndPositionOfTheFirstFault) {
  for (const Utf8Case& c : cases()) {
    SCOPED_TRACE(c.what);
    // An exact-size copy, so that a read past the end is a sanitizer finding.
    const auto copy = std::make_unique<std::uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), copy.get());
    // The copy has no terminating NUL, unlike the literals, so the length alone tells the check
    // where to stop. For the empty case the pointer comes from a zero-length array and must not be
    // read.
    const dsv::Utf8Report report = dsv::check_utf8(copy.get(), c.bytes.size());
    EXPECT_EQ(report.verdict, c.verdict);
    EXPECT_EQ(report.valid_up_to, c.valid_up_to);
    EXPECT_EQ(report.error_len, c.error_len);
    // The yes-or-no form has to agree with the full report on every row, and an Incomplete
    // sequence counts as not valid.
    EXPECT_EQ(dsv::is_valid_utf8(copy.get(), c.bytes.size()), c.verdict == Utf8Verdict::Valid);
  }
}

}  // namespace
