// Splitting and header-name trimming, as tables of lines and their fields.
#include "parsing/field_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(FieldSplitterTest, SplitsOnEveryWholeOccurrence) {
  struct Case {
    char32_t separator;
    std::string_view line;
    Fields fields;
  };
  const std::vector<Case> cases = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.line)));
    EXPECT_EQ(dsv::split_fields(c.line, dsv::SeparatorUtf8(c.separator)), c.fields);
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
