// The row builder against a fake host and an in-memory file: every refusal
// it can meet, and the index limits that keep 32-bit indices from wrapping.
#include "parsing/row_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "fake_file.h"
#include "parsing/row_walker.h"
#include "test_support.h"

namespace fake {
namespace {

struct Build {
  dsv::Status status;
  ValueId result;
};

class RowBuilderTest : public HostTest {
 protected:
  // Runs a builder over `content` inside a scope of its own, as a call would.
  Build build(const std::string& content, bool header_mode, dsv::IndexLimits limits = {},
              const std::function<void(MemoryFile&)>& script = {}) {
    input = MemoryFile(content);
    if (script) script(input);
    const napi_handle_scope call_scope = host.open_scope();
    const ValueId result = host.make_array_value();
    auto walker = dsv::RowWalker::open("in.csv", {.header_mode = header_mode}, input.ops(), limits);
    EXPECT_TRUE(walker);
    dsv::RowBuilder builder(host.env(), host.handle(result));
    dsv::Status status = builder.build_rows(walker.value());
    scopes_left = host.open_scope_count() - 1;
    host.unwind_scopes(1);
    host.close_scope(call_scope);
    return {std::move(status), result};
  }

  MemoryFile input;
  std::size_t scopes_left = 0;
};

struct Refusal {
  const char* what;
  const char* content;
  bool header_mode;
  const char* function;
  std::size_t nth;
  int status;
};

TEST_F(RowBuilderTest, EachRefusalEndsTheBuildWithItsStatus) {
  const std::vector<Refusal> cases = {
      // The row of a bad line is made first, so its refusal wins.
      {"row of an invalid line", "a\n\xFF\n", false, "napi_create_array", 2, 17},
      {"row of the header line", "a,b\n1,2\n", true, "napi_create_array", 1, 9},
      // The first two strings are the keys a and b.
      {"field string", "a,b\n1,2\n", true, "napi_create_string_utf8", 4, 3},
      {"named property", "a,b\n1,2\n", true, "napi_set_property", 2, 1},
      {"element of a row", "x,y\n", false, "napi_set_element", 2, 8},
      {"element of the result", "x,y\n", false, "napi_set_element", 3, 10},
      {"element of the result, header mode", "a\n1\n2\n", true, "napi_set_element", 2, 21},
      {"scope of the header line", "a\n1\n", true, "napi_open_handle_scope", 1, 13},
      {"scope of a data line", "a\n1\n", true, "napi_open_handle_scope", 2, 13},
      {"closing the header's scope", "a\n1\n", true, "napi_close_handle_scope", 1, 13},
      {"closing a data line's scope", "x\ny\n", false, "napi_close_handle_scope", 2, 9},
      {"status 22", "x\n", false, "napi_create_string_utf8", 1, 22},
      {"status 1000", "a\n1\n", true, "napi_set_property", 1, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.clear_log();
    host.refuse_call(c.function, c.nth, host_status(c.status));
    Build run = build(c.content, c.header_mode);

    ASSERT_FALSE(run.status);
    EXPECT_EQ(dsv::status_name(run.status.error().status), code_for(host_status(c.status)));
    EXPECT_EQ(run.status.error().reason, "");
    // Nothing runs after the refusal but the closing of the row's scope.
    const auto& calls = host.calls();
    const auto refused = std::find_if(calls.begin(), calls.end(),
                                      [](const HostCall& call) { return call.status != napi_ok; });
    ASSERT_NE(refused, calls.end());
    for (auto later = refused + 1; later != calls.end(); ++later)
      EXPECT_EQ(later->function, "napi_close_handle_scope") << later->text();
    // A refused close leaves its scope open in the host; nothing else may.
    const bool close_refused = std::string(c.function) == "napi_close_handle_scope";
    EXPECT_EQ(scopes_left, close_refused ? 1u : 0u);
  }
}

TEST_F(RowBuilderTest, UnrefusedInvalidLineGivesTheReadError) {
  Build run = build("a\n\xFF\n", false);
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().status, dsv::StatusCode::GenericFailure);
  EXPECT_EQ(run.status.error().reason, "stream did not contain valid UTF-8");
}

TEST_F(RowBuilderTest, NulInAUsedHeaderNameFailsAfterTheFieldStringIsMade) {
  Build run = build(std::string("a,bc\0d\n1\n2,3\n", 13), true);
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().status, dsv::StatusCode::GenericFailure);
  EXPECT_EQ(run.status.error().reason, "nul byte found in provided data at position: 2");
  std::vector<std::string> tail = host.call_texts();
  tail.erase(tail.begin(), tail.end() - 3);
  EXPECT_EQ(tail, (std::vector<std::string>{"napi_set_property(array#4[\"a\"] = \"2\")",
                                            "napi_create_string_utf8(\"3\")",
                                            "napi_close_handle_scope(scope#4)"}));
  EXPECT_EQ(scopes_left, 0u);
}

// Names over the fake's string limit of 3 bytes: the host refuses their
// keys, and only a field stored under one ends the build.
TEST_F(RowBuilderTest, NameWithoutAKeyFailsOnlyWhenItsColumnIsUsed) {
  using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
  struct Case {
    const char* what;
    std::string content;
    const char* reason;  // nullptr: the build succeeds
    std::size_t rows_placed;
    Named rows;  // of a build that succeeds
  };
  const std::vector<Case> cases = {
      {"used in the second row",
       "a,long\n1\n2,3\n",
       "header name at column index 1 is too long (4 bytes)",
       1,
       {}},
      {"never used", "a,long\n1\n2\n", nullptr, 2, {{{"a", "1"}}, {{"a", "2"}}}},
      {"the first of two in column order",
       "x,long1,long2\n1,2,3\n",
       "header name at column index 1 is too long (5 bytes)",
       0,
       {}},
      {"byte order marks do not count",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "abc\n1\n",
       nullptr,
       1,
       {{{"abc", "1"}}}},
      {"the length after the byte order mark",
       "\xEF\xBB\xBF"
       "abcd\n1\n",
       "header name at column index 0 is too long (4 bytes)",
       0,
       {}},
      // A name with a NUL is never offered to the host: the NUL decides.
      {"a NUL in a long name",
       std::string("a,lo\0ng\n1,2\n", 11),
       "nul byte found in provided data at position: 2",
       0,
       {}},
      // The field's string comes first, so its refusal wins.
      {"a long field under a long name", "long\nfield\n", "", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.clear_log();
    host.limit_string_length(3);
    Build run = build(c.content, true);

    if (c.reason == nullptr) {
      ASSERT_TRUE(run.status) << run.status.error().reason;
      EXPECT_EQ(host.named_rows(run.result), c.rows);
    } else {
      ASSERT_FALSE(run.status);
      EXPECT_EQ(run.status.error().status, dsv::StatusCode::GenericFailure);
      EXPECT_EQ(run.status.error().reason, c.reason);
      EXPECT_EQ(host.value(run.result).elements.size(), c.rows_placed);
    }
    for (const auto& call : host.calls())
      EXPECT_EQ(call.text().find("\\x00"), std::string::npos) << call.text();
    EXPECT_EQ(scopes_left, 0u);
  }
}

// Rows placed before a failing read do not make the build succeed.
TEST_F(RowBuilderTest, ReadFailureAfterPlacedRowsEndsTheBuild) {
  Build run = build("a\n1\n2\n3\n", true, {}, [](MemoryFile& file) {
    file.max_read = 4;
    file.read_errors = {{2, EIO}};
  });
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().status, dsv::StatusCode::GenericFailure);
  EXPECT_EQ(run.status.error().reason, fake::os_text(EIO));
  EXPECT_EQ(input.read_attempts, 2u);
  EXPECT_EQ(scopes_left, 0u);
}

// A field past the last header name is skipped without any host call.
TEST_F(RowBuilderTest, FieldsPastTheHeaderCostNothing) {
  Build run = build("a,b\n1,2,3,4\n", true);
  ASSERT_TRUE(run.status);
  using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
  EXPECT_EQ(host.named_rows(run.result), (Named{{{"a", "1"}, {"b", "2"}}}));
  for (const auto& call : host.calls()) {
    EXPECT_NE(call.text(), "napi_create_string_utf8(\"3\")");
    EXPECT_NE(call.text(), "napi_create_string_utf8(\"4\")");
  }
}

struct Limit {
  const char* what;
  const char* content;
  bool header_mode;
  dsv::IndexLimits limits;
  const char* reason;  // nullptr: the build succeeds
  std::size_t rows_placed;
};

// Past a limit the build fails before the host sees the index, so no index
// ever wraps onto an earlier element.
TEST_F(RowBuilderTest, IndicesPastTheLimitsFailInsteadOfWrapping) {
  const std::vector<Limit> cases = {
      {"rows up to the limit", "a\nb\nc\n", false, {2, 10}, nullptr, 3},
      {"row past the limit",
       "a\nb\nc\nd\n",
       false,
       {2, 10},
       "row index 3 is past the largest array index 2",
       3},
      {"header rows up to the limit", "h\n1\n2\n", true, {1, 10}, nullptr, 2},
      {"header row past the limit",
       "h\n1\n2\n3\n",
       true,
       {1, 10},
       "row index 2 is past the largest array index 1",
       2},
      {"columns up to the limit", "a,b\n", false, {10, 1}, nullptr, 1},
      {"column past the limit",
       "a,b\nc,d,e\n",
       false,
       {10, 1},
       "column index 2 is past the largest array index 1",
       1},
      // Header mode sets named properties: columns are not indices there.
      {"header mode ignores the column limit", "h,i,j\n1,2,3\n", true, {10, 0}, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host.clear_log();
    Build run = build(c.content, c.header_mode, c.limits);

    if (c.reason == nullptr) {
      EXPECT_TRUE(run.status);
    } else {
      ASSERT_FALSE(run.status);
      EXPECT_EQ(run.status.error().status, dsv::StatusCode::GenericFailure);
      EXPECT_EQ(run.status.error().reason, c.reason);
    }
    EXPECT_EQ(host.rows(run.result).size(), c.rows_placed);
    for (const auto& call : host.calls()) {
      if (call.function != "napi_set_element") continue;
      const auto open = call.detail.find('[');
      const auto index = std::stoull(call.detail.substr(open + 1));
      const bool on_result = call.detail.starts_with(host.describe(run.result) + "[");
      EXPECT_LE(index, on_result ? c.limits.max_row_index : c.limits.max_column_index)
          << call.text();
    }
    // The field past the column limit is never made.
    for (const auto& call : host.calls()) EXPECT_NE(call.text(), "napi_create_string_utf8(\"e\")");
    EXPECT_EQ(scopes_left, 0u);
  }
}

}  // namespace
}  // namespace fake
