// Splitting and header-name trimming, as tables of lines and their fields.
#include "parsing/field_splitter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "split_fields.h"

namespace {

using Fields = std::vector<std::string_view>;

TEST(FieldSplitterTest, SeparatorEncodings) {
  const std::vector<std::pair<char32_t, std::string_view>> cases = {
      {U'\x7F', "\x7F"},
      {U'\u0080', "\xC2\x80"},
      {U'\u07FF', "\xDF\xBF"},
      {U'\u0800', "\xE0\xA0\x80"},
      {U'\uFFFF', "\xEF\xBF\xBF"},
      {U'\U00010000', "\xF0\x90\x80\x80"},
      {U'\U0010FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [separator, bytes] : cases)
    EXPECT_EQ(dsv::SeparatorUtf8(separator).bytes(), bytes)
        << static_cast<std::uint32_t>(separator);
}

struct SplitCase {
  char32_t separator;
  std::string_view line;
  Fields fields;
};

const std::vector<SplitCase> kSplitCases = {
    {U',', "a,,b,", {"a", "", "b", ""}},
    {U',', "", {""}},
    {U',', ",", {"", ""}},
    {U',', ",a", {"", "a"}},
    {U';', "a,b", {"a,b"}},
    {U' ', "a  b", {"a", "", "b"}},
    {U'\r', "a\rb", {"a", "b"}},
    {U'\n', "a,b", {"a,b"}},
    {U'\u00E9', "x\xC3\xA9y\xC3\xA9", {"x", "y", ""}},
    // U+20AC is E2 82 AC; U+00AC is C2 AC: the same last byte, no split.
    {U'\u20AC', "x\xE2\x82\xACy", {"x", "y"}},
    {U'\u20AC', "x\xC2\xACy", {"x\xC2\xACy"}},
    {U'\u20AC', "\xC2\xAC\xE2\x82\xAC\xC2\xAC", {"\xC2\xAC", "\xC2\xAC"}},
    {U'\u00AC', "x\xE2\x82\xACy\xC2\xACz", {"x\xE2\x82\xACy", "z"}},
    {U'\U0001F600',
     "a\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
     "b",
     {"a", "", "b"}},
    {U'\U0001F600', "\xF0\x9F\x98\x80", {"", ""}},
    {U'\U0001F600', "\xF0\x9F\x98", {"\xF0\x9F\x98"}},  // a bare prefix is no occurrence
    {U'\uFEFF',
     "\xEF\xBB\xBF"
     "a",
     {"", "a"}},
};

TEST(FieldSplitterTest, SplitsOnEveryWholeOccurrence) {
  for (const auto& c : kSplitCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    EXPECT_EQ(fake::split_fields(c.line, dsv::SeparatorUtf8(c.separator)), c.fields);
  }
}

// A line inside a block, split from the block's marks: at its start, across
// a word boundary, and ending where the block and its last mark word end.
// The bytes around the line are all separators, so a mark read from outside
// the line shows as a field too many.
TEST(FieldSplitterTest, SplitsFromTheBlockMarksAsBySearch) {
  for (const auto& c : kSplitCases) {
    const dsv::SeparatorUtf8 separator(c.separator);
    const std::optional<std::uint8_t> byte = separator.single_byte();
    if (!byte) continue;
    const std::size_t to_word_end = (64 - c.line.size() % 64) % 64;
    for (const auto& [before, after] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 0}, {1, 3}, {63, 67}, {to_word_end, 0}, {64 + to_word_end, 0}}) {
      if (c.line.empty() && after == 0) continue;  // it would start past the block
      SCOPED_TRACE(testing::PrintToString(std::string(c.line)) + " after " +
                   std::to_string(before) + " bytes");
      const std::string block = std::string(before, static_cast<char>(*byte)) +
                                std::string(c.line) + std::string(after, static_cast<char>(*byte));
      dsv::BlockIndex index(block.size(), byte);
      (void)index.index(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
      Fields fields;
      const dsv::Status status = dsv::for_each_field(
          std::string_view(block).substr(before, c.line.size()), index.marks(before), separator,
          dsv::kAllFields, [&](std::string_view field, std::uint64_t) -> dsv::Status {
            fields.push_back(field);
            return {};
          });
      EXPECT_TRUE(status);
      EXPECT_EQ(fields, c.fields);
    }
  }
}

// A line gathered over several blocks is split from marks of its own, one
// word per 64 bytes and not one more: also where the line ends on a word
// boundary (under ASan, a read of the word after them fails).
TEST(FieldSplitterTest, SplitsFromTheMarksOfALineInNoBlock) {
  std::vector<SplitCase> cases = kSplitCases;
  const std::string to_word_ends[] = {std::string(63, 'a') + ",", std::string(127, 'b') + ","};
  for (const std::string& line : to_word_ends)
    cases.push_back({U',', line, {std::string_view(line).substr(0, line.size() - 1), ""}});
  for (const auto& c : cases) {
    const dsv::SeparatorUtf8 separator(c.separator);
    const std::optional<std::uint8_t> byte = separator.single_byte();
    if (!byte) continue;
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    std::vector<std::uint64_t> marks(dsv::mark_words(c.line.size()));
    dsv::mark_byte(reinterpret_cast<const std::uint8_t*>(c.line.data()), c.line.size(), *byte,
                   marks.data());
    Fields fields;
    const dsv::Status status =
        dsv::for_each_field(c.line, dsv::ByteMarks{marks.data(), 0}, separator, dsv::kAllFields,
                            [&](std::string_view field, std::uint64_t) -> dsv::Status {
                              fields.push_back(field);
                              return {};
                            });
    EXPECT_TRUE(status);
    EXPECT_EQ(fields, c.fields);
  }
}

// Only leading U+FEFF characters go; nothing else is trimmed.
TEST(FieldSplitterTest, TrimHeaderName) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"a", "a"},
      {"\xEF\xBB\xBF"
       "a",
       "a"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       "a"},
      {"\xEF\xBB\xBF", ""},
      {"", ""},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"a\xEF\xBB\xBF"
       "b",
       "a\xEF\xBB\xBF"
       "b"},
      {" \xEF\xBB\xBF"
       "a",
       " \xEF\xBB\xBF"
       "a"},
      {"\xEF\xBB\xBF a\r", " a\r"},
  };
  for (const auto& [field, name] : cases)
    EXPECT_EQ(dsv::trim_header_name(field), name) << testing::PrintToString(std::string(field));
}

}  // namespace
