// Records with quoted fields over an in-memory file, read through blocks of
// every small size, so that each quote, separator and line end of a record
// also falls on a block boundary.
#include "parsing/quoted_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fake_file.h"
#include "parsing/row_walker.h"

namespace fake {
namespace {

using Records = std::vector<std::vector<std::string>>;

// An unset `error` means the end of the file was reached; records finished before an error stay in
// `records`.
struct Read {
  Records records;
  std::optional<std::string> error;
};

// Reads to the end or the first error and turns both shapes of record into plain strings, so that
// one expected table serves every buffer size.
Read records_of(const std::string& content, std::size_t buffer_size, char32_t separator = U',',
                char quote = '"') {
  MemoryFile file(content);
  const dsv::SeparatorUtf8 encoded(separator);
  auto reader = dsv::LineReader::open("in.csv", file.ops(), buffer_size, encoded.single_byte(),
                                      static_cast<std::uint8_t>(quote));
  EXPECT_TRUE(reader);
  dsv::QuotedRecords records(quote, encoded);
  Read read;
  for (;;) {
    // The flag is true only until a record is stored. It marks the start of the file, where a byte
    // order mark before a quote is dropped; in the case with two marks the second one stays, and
    // the quotes after it are ordinary characters.
    auto record = records.next(reader.value(), read.records.empty());
    if (!record) {
      read.error = record.error().reason;
      return read;
    }
    if (!record.value()) return read;
    const dsv::Record& got = *record.value();
    std::vector<std::string> fields;
    // With `plain` set the text still holds its separators and has to be split at them; otherwise
    // the fields are already cut and unquoted.
    if (got.plain != nullptr) {
      (void)dsv::for_each_field(got.plain->text, got.plain->separators, encoded, dsv::kAllFields,
                                [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                  fields.emplace_back(field);
                                  return {};
                                });
    } else {
      // The fields lie end to end with no separator between them, and each entry of `ends` is
      // where one stops and the next starts. The record a,"b,c",d has the text ab,cd and the ends
      // 1, 4 and 5. A repeated end gives an empty field.
      std::size_t start = 0;
      for (const std::size_t end : *got.ends) {
        fields.emplace_back(got.text.substr(start, end - start));
        start = end;
      }
    }
    read.records.push_back(std::move(fields));
  }
}

// With an error only its text is compared, so `records` stays empty even where a good record comes
// first, such as the line x.
struct Case {
  const char* what;
  std::string content;
  Records records;
  const char* error = nullptr;
  char32_t separator = U',';
};

TEST(QuotedRecordsTest, UnquotesEveryKindOfField) {
  const std::string euro = "\xE2\x82\xAC";
  const std::vector<Case> cases = {
      {"no quote at all", "a,b\n,\n", {{"a", "b"}, {"", ""}}},
      {"a separator inside quotes", "a,\"b,c\",d\n", {{"a", "b,c", "d"}}},
      {"empty quoted fields", "\"\",\"\"\n\"\"\n", {{"", ""}, {""}}},
      {"doubled quotes at the start, middle and end",
       "\"\"\"a\",\"a\"\"b\",\"a\"\"\"\n",
       {{"\"a", "a\"b", "a\""}}},
      {"a doubled quote alone", "\"\"\"\"\n", {{"\""}}},
      {"LF inside quotes", "\"a\nb\",c\nd\n", {{"a\nb", "c"}, {"d"}}},
      {"CRLF inside quotes stays, outside it goes", "\"a\r\nb\",c\r\n", {{"a\r\nb", "c"}}},
      {"a lone CR inside quotes", "\"a\rb\"\n", {{"a\rb"}}},
      {"empty lines inside quotes", "\"\n\n\"\n", {{"\n\n"}}},
      {"byte order marks before the first quote of the file",
       "\xEF\xBB\xBF\"a\"\n\xEF\xBB\xBF\"b\"\n",
       {{"a"}, {"\xEF\xBB\xBF\"b\""}}},
      {"a byte order mark before an unquoted first field stays",
       "\xEF\xBB\xBF"
       "a\"\n",
       {{"\xEF\xBB\xBF"
         "a\""}}},
      {"a quote inside an unquoted field is a character", "a\"b,c\"\n", {{"a\"b", "c\""}}},
      {"a trailing separator after quotes", "\"a\",\n", {{"a", ""}}},
      {"the last record without a line feed", "\"a\"", {{"a"}}},
      {"an empty line", "\n\"a\"\n", {{""}, {"a"}}},
      {"a closing quote followed by a space",
       "\"a\" ,b\n",
       {},
       "unexpected text after a closing quote at line 1, byte offset 3"},
      {"a closing quote followed by a lone CR",
       "x\n\"a\"\r",
       {},
       "unexpected text after a closing quote at line 2, byte offset 5"},
      {"the line after a record of two lines",
       "\"a\nb\"\n\"c\"x\n",
       {},
       "unexpected text after a closing quote at line 3, byte offset 9"},
      {"an unterminated quote at the end",
       "x\n\"abc\nd\ne",
       {},
       "quoted field opened at line 2 is not closed at the end of the file"},
      {"an unterminated quote after a line feed",
       "\"a\n",
       {},
       "quoted field opened at line 1 is not closed at the end of the file"},
      {"not UTF-8 inside quotes", "\"a\n\xFF\"\n", {}, "stream did not contain valid UTF-8"},
      {"a multi-byte separator",
       "\"a" + euro + "b\"" + euro + "c\n\"d\"" + euro + "\n",
       {{"a" + euro + "b", "c"}, {"d", ""}},
       nullptr,
       U'\u20AC'},
      {"a character that shares all but the last byte of the separator",
       "\"a\"\xE2\x82\xAD\n",
       {},
       "unexpected text after a closing quote at line 1, byte offset 3",
       U'\u20AC'},
  };
  for (const auto& c : cases) {
    // Size 1 parts even the three bytes of the euro separator, while 8192 holds each of these
    // contents whole.
    for (const std::size_t buffer_size : {1, 2, 3, 7, 64, 8192}) {
      SCOPED_TRACE(std::string(c.what) + ", buffer " + std::to_string(buffer_size));
      const Read read = records_of(c.content, buffer_size, c.separator);
      if (c.error == nullptr) {
        EXPECT_EQ(read.error, std::nullopt);
        EXPECT_EQ(read.records, c.records);
      } else {
        EXPECT_EQ(read.error, c.error);
      }
    }
  }
}

// The record starts at every offset around the end of the first 8 KiB block,
// so each of its quotes, its separator and its line feeds falls on the boundary.
TEST(QuotedRecordsTest, ARecordAcrossTheBlockBoundary) {
  // The record is 16 bytes long, so `start` runs from 8175, where its last byte is 8190 and still
  // inside the block, to 8193, one byte into the second block.
  const std::string record = "\"a,\"\"b\"\"\r\nc\",\"\"\n";
  const Records want = {{"pad"}, {"a,\"b\"\r\nc", ""}, {"end"}};
  for (std::size_t start = 8192 - record.size() - 1; start <= 8193; ++start) {
    SCOPED_TRACE("record at " + std::to_string(start));
    std::string content(start - 1, 'x');
    content.replace(0, 3, "pad");
    content.resize(3);
    // Three bytes of pad, start - 4 spaces and a line feed put the record exactly at `start`: for
    // 8192, 3 + 8188 + 1.
    content.append(start - 4, ' ');
    content += "\n" + record + "end\n";
    Read read = records_of(content, 8192);
    ASSERT_EQ(read.error, std::nullopt);
    ASSERT_EQ(read.records.size(), 3u);
    // The spaces belong to the first field and their number changes with `start`, so they are cut
    // before comparing.
    read.records[0][0].resize(3);
    EXPECT_EQ(read.records, want);
  }
}

// Through the row walker: quoted header names are unquoted, also after a
// byte order mark, and fields past the last name are still read to find
// where the record ends.
TEST(QuotedRecordsTest, HeaderNamesAreUnquoted) {
  // The walker takes a sink by its shape, with no base class, so methods this test has no use for
  // must exist too. Fields that came by index instead of by name would be missing from the log.
  struct Sink {
    struct Row {};
    std::vector<std::string> log;
    dsv::Status begin_row(Row&) { return {}; }
    dsv::Status add_indexed_field(Row&, std::uint32_t, std::string_view) { return {}; }
    dsv::Status add_named_field(Row&, std::uint64_t column, std::string_view field) {
      log.push_back(std::to_string(column) + "=" + std::string(field));
      return {};
    }
    dsv::Status place_row(Row&, std::uint32_t index) {
      log.push_back("place " + std::to_string(index));
      return {};
    }
    dsv::Status drop_header_row(Row&) { return {}; }
    void add_header_name(std::string_view name) { log.push_back("name " + std::string(name)); }
  };
  MemoryFile file("\xEF\xBB\xBF\"a,b\",c\n1,\"x\ny\",\"z\n\"\n");
  // `header_mode` keeps its default, which has to be on for the first record to be taken as names.
  dsv::ParseOptions options;
  options.quote = '"';
  auto walker = dsv::RowWalker::open("in.csv", options, file.ops());
  ASSERT_TRUE(walker);
  Sink sink;
  ASSERT_TRUE(walker.value().walk(sink));
  // The third field has no name and so no entry. If its quoted line feed ended the row, the
  // closing quote left over would open a field that never closes, and the walk would fail.
  EXPECT_EQ(sink.log, (std::vector<std::string>{"name a,b", "name c", "0=1", "1=x\ny", "place 0"}));
}

}  // namespace
}  // namespace fake
