// The row rules without a host: a sink that writes down each call shows the
// order the walker drives, which fields it keeps and where it stops.
#include "parsing/row_walker.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "fake_file.h"

namespace fake {
namespace {

struct RecordingSink {
  struct Row {};
  std::vector<std::string> log;
  std::optional<std::size_t> refuse_call;  // the n-th call (from 0) fails

  // Appended piece by piece: GCC 12 for aarch64 warns on a chain of string
  // additions here (-Wrestrict) where there is no overlap.
  static std::string entry(const char* prefix, std::uint64_t column, std::string_view field) {
    return std::string(prefix).append(std::to_string(column)).append("=").append(field);
  }

  dsv::Status note(std::string text) {
    const bool refused = refuse_call == log.size();
    log.push_back(std::move(text));
    if (refused) return dsv::CallError{dsv::StatusCode::QueueFull, "refused"};
    return {};
  }
  dsv::Status begin_row(Row&) { return note("begin"); }
  dsv::Status add_indexed_field(Row&, std::uint32_t column, std::string_view field) {
    return note(entry("", column, field));
  }
  dsv::Status add_named_field(Row&, std::uint64_t column, std::string_view field) {
    return note(entry("#", column, field));
  }
  dsv::Status place_row(Row&, std::uint32_t index) {
    return note(std::string("place ").append(std::to_string(index)));
  }
  dsv::Status drop_header_row(Row&) { return note("drop"); }
  void add_header_name(std::string_view name) { log.push_back(std::string("name ").append(name)); }
};

struct Walk {
  const char* what;
  std::string content;
  bool header_mode;
  char32_t separator;
  std::vector<std::string> log;
  const char* reason = nullptr;  // nullptr: the walk succeeds
  dsv::IndexLimits limits = {};
  std::optional<std::size_t> refuse_call = std::nullopt;
};

TEST(RowWalkerTest, DrivesTheSinkInRowOrder) {
  const std::vector<Walk> cases = {
      {"no lines", "", false, U',', {}},
      {"rows mode numbers every line",
       "a,b\n\nc\n",
       false,
       U',',
       {"begin", "0=a", "1=b", "place 0", "begin", "0=", "place 1", "begin", "0=c", "place 2"}},
      {"header names lose leading byte order marks and cut later lines",
       "\xEF\xBB\xBF\xEF\xBB\xBFx,\xEF\xBB\xBFy\n1,2,3\n4\n",
       true,
       U',',
       {"begin", "drop", "name x", "name y", "begin", "#0=1", "#1=2", "place 0", "begin", "#0=4",
        "place 1"}},
      {"a header line alone places nothing",
       "x,y",
       true,
       U',',
       {"begin", "drop", "name x", "name y"}},
      // The reader marks one byte and the splitter splits on it: both must be ';'.
      {"one-byte separator other than a comma",
       "a,b;c\n",
       false,
       U';',
       {"begin", "0=a,b", "1=c", "place 0"}},
      {"multi-byte separator",
       "a\xC3\xA9"
       "b,c\n",
       false,
       U'\u00E9',
       {"begin", "0=a", "1=b,c", "place 0"}},
      {"a row past the row limit is begun and filled, then fails unplaced",
       "a\nb\nc\n",
       false,
       U',',
       {"begin", "0=a", "place 0", "begin", "0=b", "place 1", "begin", "0=c"},
       "row index 2 is past the largest array index 1",
       {1, 10}},
      {"in header mode the limit counts rows after the header",
       "h\n1\n2\n",
       true,
       U',',
       {"begin", "drop", "name h", "begin", "#0=1", "place 0", "begin", "#0=2"},
       "row index 1 is past the largest array index 0",
       {0, 10}},
      {"a column past the limit fails before it reaches the sink",
       "a,b,c\n",
       false,
       U',',
       {"begin", "0=a", "1=b"},
       "column index 2 is past the largest array index 1",
       {10, 1}},
      {"the first refusal ends the walk",
       "a,b\nc\n",
       false,
       U',',
       {"begin", "0=a"},
       "refused",
       {},
       1},
  };
  for (const Walk& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFile file(c.content);
    auto walker = dsv::RowWalker::open(
        "in.csv", {.separator = c.separator, .header_mode = c.header_mode}, file.ops(), c.limits);
    ASSERT_TRUE(walker);
    RecordingSink sink;
    sink.refuse_call = c.refuse_call;
    const dsv::Status status = walker.value().walk(sink);
    EXPECT_EQ(sink.log, c.log);
    if (c.reason == nullptr) {
      EXPECT_TRUE(status);
    } else {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error().reason, c.reason);
    }
  }
}

// The row is begun before the read's outcome is looked at: a sink that
// refuses the row wins over a failed read of the same line.
TEST(RowWalkerTest, BeginsTheRowBeforeAReadFailureShows) {
  for (const bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "row refused" : "row begun");
    MemoryFile file("a\nb\n");
    file.fail_from = 0;
    file.fail_errno = EIO;
    auto walker = dsv::RowWalker::open("in.csv", {.header_mode = false}, file.ops());
    ASSERT_TRUE(walker);
    RecordingSink sink;
    if (refuse) sink.refuse_call = 0;
    const dsv::Status status = walker.value().walk(sink);
    ASSERT_FALSE(status);
    EXPECT_EQ(sink.log, std::vector<std::string>{"begin"});
    EXPECT_EQ(status.error().reason, refuse ? std::string("refused") : os_text(EIO));
  }
}

}  // namespace
}  // namespace fake
