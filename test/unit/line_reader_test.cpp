// The line reader over an in-memory file: every split point of a line
// ending or a multi-byte character, interrupted and failing system calls,
// and the number of reads.
#include "parsing/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fake_file.h"

namespace fake {
namespace {

using Lines = std::vector<std::string>;

struct Read {
  Lines lines;
  std::optional<dsv::CallError> error;
};

Read lines_of(dsv::LineReader& reader) {
  Read read;
  for (;;) {
    auto line = reader.next_line();
    if (!line) {
      read.error = line.error();
      return read;
    }
    if (!line.value()) return read;
    read.lines.emplace_back(line.value()->text);
  }
}

// Every line of `file`, or the lines up to the error that ended them. The
// reader is gone when this returns, so the file's record is complete.
Read read_all(MemoryFile& file, std::size_t buffer_size) {
  Read read;
  if (auto reader = dsv::LineReader::open("in.csv", file.ops(), buffer_size))
    read = lines_of(reader.value());
  else
    read.error = reader.error();
  for (const auto& misuse : file.misuse) ADD_FAILURE() << "file misuse: " << misuse;
  return read;
}

struct Case {
  std::string content;
  Lines lines;
};

TEST(LineReaderTest, LinesAtEveryBufferSize) {
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"x\ny\n", {"x", "y"}},
      {"x\ny", {"x", "y"}},
      {"a\n\nb", {"a", "", "b"}},
      {"x\r\n", {"x"}},
      {"\r\n", {""}},
      {"x\r\r\n", {"x\r"}},
      {"x\r", {"x\r"}},
      {"x\ry\n", {"x\ry"}},
      {"\r\r\n\r", {"\r", "\r"}},
      {"\xC3\xA9\r\n\xE2\x82\xAC\n\xF0\x9F\x98\x80",
       {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}},
      {std::string("a\0b\n\0", 5), {std::string("a\0b", 3), std::string("\0", 1)}},
      {"\xEF\xBB\xBFh,i\n", {"\xEF\xBB\xBFh,i"}},
  };
  for (const std::size_t buffer_size : {1, 2, 3, 4, 5, 7, 8192}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", content " +
                   testing::PrintToString(c.content));
      MemoryFile file(c.content);
      const Read read = read_all(file, buffer_size);
      EXPECT_FALSE(read.error.has_value()) << read.error->reason;
      EXPECT_EQ(read.lines, c.lines);
      EXPECT_EQ(file.closes, 1u);
    }
  }
}

// A bad line ends the reading; the lines before it were given.
TEST(LineReaderTest, InvalidUtf8EndsTheLinesAtEveryBufferSize) {
  const std::vector<Case> cases = {
      {"ok\nfine\n\xFF\nnever\n", {"ok", "fine"}},
      {"a\nb\xFF", {"a"}},        // a last line without its line feed
      {"a\nb\xE2\x82\n", {"a"}},  // cut short just before the line feed
      {"\xED\xA0\x80\n", {}},     // a surrogate
      {"\xC0\x80\n", {}},         // an overlong NUL
  };
  for (const std::size_t buffer_size : {1, 2, 3, 8192}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + ", content " +
                   testing::PrintToString(c.content));
      MemoryFile file(c.content);
      const Read read = read_all(file, buffer_size);
      EXPECT_EQ(read.lines, c.lines);
      ASSERT_TRUE(read.error.has_value());
      EXPECT_EQ(read.error->status, dsv::StatusCode::GenericFailure);
      EXPECT_EQ(read.error->reason, "stream did not contain valid UTF-8");
    }
  }
}

TEST(LineReaderTest, OpensReadOnlyAndRetriesAnInterruptedOpen) {
  MemoryFile file("x\n");
  file.open_interruptions = 3;
  const Read read = read_all(file, 8192);

  EXPECT_FALSE(read.error.has_value());
  EXPECT_EQ(read.lines, Lines{"x"});
  EXPECT_EQ(file.open_attempts, 4u);
  EXPECT_EQ(file.opened_path, "in.csv");
  EXPECT_EQ(file.opened_flags, O_RDONLY | O_CLOEXEC);
}

TEST(LineReaderTest, FailedOpenGivesTheOsErrorAndHoldsNothing) {
  for (const int error_number : {ENOENT, EACCES}) {
    MemoryFile file("x\n");
    file.open_error = error_number;
    const Read read = read_all(file, 8192);

    ASSERT_TRUE(read.error.has_value());
    EXPECT_EQ(read.error->status, dsv::StatusCode::GenericFailure);
    EXPECT_EQ(read.error->reason, os_text(error_number));
    EXPECT_EQ(file.read_attempts, 0u);
    EXPECT_EQ(file.closes, 0u);
  }
}

TEST(LineReaderTest, InterruptedReadsAreRetriedAndNeverReported) {
  MemoryFile file("ab\ncd\n");
  file.max_read = 2;
  file.read_errors = {{1, EINTR}, {3, EINTR}, {4, EINTR}};
  const Read read = read_all(file, 8192);

  EXPECT_FALSE(read.error.has_value());
  EXPECT_EQ(read.lines, (Lines{"ab", "cd"}));
  EXPECT_EQ(file.read_attempts, 7u);  // three of data, one at the end, three interrupted
}

// A read failing part-way through a line drops that line and ends reading.
TEST(LineReaderTest, ReadFailureInTheMiddleGivesTheOsError) {
  MemoryFile file("first\nsecond\nthird\n");
  file.max_read = 4;
  file.read_errors = {{3, EIO}};
  const Read read = read_all(file, 8192);

  EXPECT_EQ(read.lines, Lines{"first"});
  ASSERT_TRUE(read.error.has_value());
  EXPECT_EQ(read.error->status, dsv::StatusCode::GenericFailure);
  EXPECT_EQ(read.error->reason, os_text(EIO));
  EXPECT_EQ(file.read_attempts, 3u);
  EXPECT_EQ(file.closes, 1u);
}

// With a separator byte, every line has marks of exactly its bytes, also
// when it spans blocks (every line does with a 1-byte buffer), and after a
// line longer than 64 KiB, whose marks the reader does not keep; so has a
// quote byte, given or not, and each line says which line end it lost.
TEST(LineReaderTest, MarksTheSeparatorsAndQuotesOfEveryLine) {
  std::string long_line(64 * 1024 + 1, 'a');
  for (std::size_t k = 0; k < long_line.size(); k += 5) long_line[k] = ',';
  for (std::size_t k = 2; k < long_line.size(); k += 7) long_line[k] = '"';
  const std::string content = ",a,,\"b\r\n\n" + std::string(64, ',') + "\"\n" + long_line +
                              "\nnext,\r\n" + long_line + "\nlast,\"";
  const std::vector<std::uint8_t> ends = {2, 1, 1, 1, 2, 1, 0};
  const auto expect_marks = [](std::string_view text, dsv::ByteMarks marks, char byte,
                               std::size_t line) {
    ASSERT_NE(marks.words, nullptr) << "line " << line;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const std::size_t bit = marks.first_bit + k;
      ASSERT_EQ((marks.words[bit / 64] >> (bit % 64)) & 1, text[k] == byte ? 1u : 0u)
          << "line " << line << ", byte " << k;
    }
  };
  for (const bool quoted : {false, true}) {
    for (const std::size_t buffer_size : {std::size_t{1}, std::size_t{7}, std::size_t{8192}}) {
      SCOPED_TRACE("buffer " + std::to_string(buffer_size) + (quoted ? ", quoted" : ""));
      MemoryFile file(content);
      auto reader = dsv::LineReader::open("in.csv", file.ops(), buffer_size, ',',
                                          quoted ? std::optional<std::uint8_t>('"') : std::nullopt);
      ASSERT_TRUE(reader);
      std::size_t lines = 0;
      for (;;) {
        auto line = reader.value().next_line();
        ASSERT_TRUE(line);
        if (!line.value()) break;
        const dsv::Line& got = *line.value();
        ASSERT_LT(lines, ends.size());
        EXPECT_EQ(got.end_length, ends[lines]) << "line " << lines;
        ++lines;
        expect_marks(got.text, got.separators, ',', lines);
        if (quoted)
          expect_marks(got.text, got.quotes, '"', lines);
        else
          EXPECT_EQ(got.quotes.words, nullptr);
      }
      EXPECT_EQ(lines, 7u);
    }
  }
}

// One read per block, however many lines it holds.
TEST(LineReaderTest, ReadsOncePerBlock) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{8192},
                                 std::size_t{2 * 8192}, std::size_t{3 * 8192 + 100}}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    std::string content;
    while (content.size() < size) content += "0123456789,abcd\n";
    content.resize(size);
    MemoryFile file(content);
    const Read read = read_all(file, dsv::LineReader::kDefaultBufferSize);

    EXPECT_FALSE(read.error.has_value());
    EXPECT_EQ(read.lines.size(), (size + 15) / 16);
    // A last line without its line feed is found by a read that returns 0,
    // and the end of input by another.
    const bool open_last_line = !content.empty() && !content.ends_with('\n');
    EXPECT_EQ(file.read_attempts, (size + 8191) / 8192 + (open_last_line ? 2 : 1));
    for (const std::size_t asked : file.read_requests) EXPECT_EQ(asked, 8192u);
  }
}

}  // namespace
}  // namespace fake
