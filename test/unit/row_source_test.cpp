// The row source through the fake host: batches of any size give parse's
// rows, keys held between calls are live handles in each call, a fault
// comes after the rows before its line, and the file is closed at the end,
// at the error and at close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boundary/row_source_callbacks.h"
#include "test_support.h"

namespace fake {
namespace {

// Drives a source as a script would, through the object that opening returns and the methods found
// on it. The tests judge it by outcomes, open descriptors and the host's cleanup hooks.
class RowSourceTest : public HostTest {
 protected:
  // Opens a source; the test fails if that throws.
  ValueId open(const std::string& path, std::optional<ValueId> options = std::nullopt) {
    std::vector<ValueId> args{host.make_string(path)};
    if (options) args.push_back(*options);
    const Outcome opened = host.call_function(dsv::open_rows_callback, args);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    EXPECT_TRUE(opened.returned()) << opened.code.value_or("") << ": " << opened.message;
    return opened.value;
  }

  Outcome call(ValueId source, const char* method, std::vector<ValueId> args = {}) {
    const auto function = host.property(source, method);
    EXPECT_TRUE(function.has_value()) << method;
    return host.call_function(host.value(*function).callback, args, source);
  }

  // Every batch until the end or an error, each one's rows in order.
  std::vector<Outcome> drain(ValueId source, double batch_size) {
    std::vector<Outcome> batches;
    // The bound keeps a source that never reports its end from hanging the test. Seven rows in
    // batches of 1 take eight calls, the last one for the end.
    for (int guard = 0; guard < 100; ++guard) {
      const Outcome batch = call(source, "next", {host.make_number(batch_size)});
      batches.push_back(batch);
      // The outcome is stored before this check, so `batches.back()` is the empty batch of a
      // normal end or the thrown error, which the tests rely on.
      if (!batch.returned() || host.value(batch.value).elements.empty()) break;
    }
    return batches;
  }

  std::vector<std::vector<std::pair<std::string, std::string>>> joined_rows(
      const std::vector<Outcome>& batches) {
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (const Outcome& batch : batches) {
      if (!batch.returned()) continue;
      for (auto& row : host.named_rows(batch.value)) rows.push_back(std::move(row));
    }
    return rows;
  }

  ValueId options_with(const char* key, bool value) {
    const ValueId options = host.make_object();
    host.set_property(options, key, host.make_bool(value));
    return options;
  }
};

TEST_F(RowSourceTest, EveryBatchSizeGivesTheRowsOfParse) {
  const TempFile file("a,b,a\n1,2,3\n4\n\n5,6,7,8\n9,10\n11,12,13\n14\n");
  const Outcome parsed = host.call_parse({host.make_string(file.path())});
  ASSERT_TRUE(parsed.returned());
  const auto expected = host.named_rows(parsed.value);
  ASSERT_EQ(expected.size(), 7u);
  // Size 2 leaves an odd row over, 7 is the exact row count, so the end only shows in a further
  // call, and 1024 can never be filled.
  for (const double size : {1.0, 2.0, 7.0, 1024.0}) {
    SCOPED_TRACE(size);
    const ValueId source = open(file.path());
    const auto batches = drain(source, size);
    EXPECT_EQ(joined_rows(batches), expected);
    for (std::size_t n = 0; n + 1 < batches.size(); ++n)
      EXPECT_LE(host.value(batches[n].value).elements.size(), static_cast<std::size_t>(size));
    EXPECT_TRUE(host.value(batches.back().value).elements.empty());
  }
}

// A call either returns rows or throws, so the rows before the fault cannot share its call. With
// size 7 the three good rows never fill a batch: they have to come back short, and the error waits
// for a later call.
TEST_F(RowSourceTest, AFaultComesAfterTheRowsBeforeItsLine) {
  const TempFile file("a,b\n1,2\n3,4\n5,6\n\xff\n7,8\n");
  for (const double size : {1.0, 2.0, 7.0}) {
    SCOPED_TRACE(size);
    const ValueId source = open(file.path());
    const auto batches = drain(source, size);
    EXPECT_EQ(joined_rows(batches).size(), 3u);
    ASSERT_TRUE(batches.back().threw());
    EXPECT_EQ(batches.back().code, "GenericFailure");
    EXPECT_EQ(batches.back().message, "stream did not contain valid UTF-8");
    const Outcome after = call(source, "next", {host.make_number(size)});
    ASSERT_TRUE(after.returned());
    EXPECT_TRUE(host.value(after.value).elements.empty());
  }
}

TEST_F(RowSourceTest, TheFileIsClosedAtTheEndAtTheErrorAndAtClose) {
  const TempFile good("a\n1\n2\n");
  const TempFile bad("a\n1\n\xff\n");
  const std::size_t before = open_descriptor_count();
  const ValueId ended = open(good.path());
  const ValueId failed = open(bad.path());
  const ValueId closed = open(good.path());
  // Each source holds a descriptor of its own, even two on the same file, and the bad line is only
  // met on reading.
  EXPECT_EQ(open_descriptor_count(), before + 3);
  drain(ended, 1);
  drain(failed, 1);
  EXPECT_TRUE(call(closed, "close").returned());
  EXPECT_EQ(open_descriptor_count(), before);
}

// A source never read to its end is closed when it is collected.
TEST_F(RowSourceTest, CollectingAnUnclosedSourceClosesItsFile) {
  const TempFile file("a\n1\n2\n");
  const std::size_t before = open_descriptor_count();
  const ValueId source = open(file.path());
  ASSERT_TRUE(call(source, "next", {host.make_number(1)}).returned());
  EXPECT_EQ(open_descriptor_count(), before + 1);
  host.finalize_wrapped();
  EXPECT_EQ(open_descriptor_count(), before);
  // The finalizer has to take back the teardown hook as well; one left behind would run later for
  // a source already finalized.
  EXPECT_TRUE(host.cleanup_hooks.empty());
}

// A host that goes away without finalizing (as Deno's worker does) still
// has the file closed; a later finalization is harmless.
TEST_F(RowSourceTest, TheHostsTeardownClosesTheFile) {
  const TempFile file("a\n1\n2\n");
  const std::size_t before = open_descriptor_count();
  const ValueId source = open(file.path());
  ASSERT_TRUE(call(source, "next", {host.make_number(1)}).returned());
  host.run_cleanup_hooks();
  EXPECT_EQ(open_descriptor_count(), before);
  // The object outlives its file, so a script can still call it. It gets an empty batch, although
  // the second row was never read.
  const Outcome after = call(source, "next", {host.make_number(1)});
  ASSERT_TRUE(after.returned());
  EXPECT_TRUE(host.value(after.value).elements.empty());
  host.finalize_wrapped();
}

TEST_F(RowSourceTest, ObjectRowsDefineEveryName) {
  // Names that go wrong on array rows with plain assignment: in JavaScript, setting an array's
  // `length` to 12.5 throws, and setting `__proto__` reaches the prototype setter instead of
  // making a property.
  const TempFile file("length,__proto__,0,x,x\n12.5,p,z,1,2\n30\n");
  const ValueId source = open(file.path(), options_with("objects", true));
  const auto batches = drain(source, 1);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // The integer-like name 0 comes first, as in JavaScript's property order. The repeated x keeps
  // its last value, 2, and the second row has one field and so one property.
  EXPECT_EQ(joined_rows(batches),
            (std::vector<Fields>{{{"0", "z"}, {"length", "12.5"}, {"__proto__", "p"}, {"x", "2"}},
                                 {{"length", "30"}}}));
  // Still answered after the end of the file. The list has an entry for each header column, so the
  // repeated x counts twice.
  const Outcome columns = call(source, "columns");
  ASSERT_TRUE(columns.returned());
  EXPECT_EQ(host.value(columns.value).elements.size(), 5u);
}

TEST_F(RowSourceTest, OpeningFailsAsParseDoes) {
  struct Case {
    std::vector<ValueId> args;
    const char* code;
    const char* message;
  };
  // A null given for the options is refused, not taken as left out. The empty path gets as far as
  // the system, whose own error text comes back.
  const std::vector<Case> cases = {
      {{}, "StringExpected", ""},
      {{host.make_string("x"), host.null()}, "InvalidArg", "expect Object, got: Null"},
      {{host.make_string(std::string("a\0b", 3))}, "InvalidArg", "path contains a NUL character"},
      {{host.make_string("")}, "GenericFailure", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const Outcome parsed = host.call_parse(c.args);
    const Outcome opened = host.call_function(dsv::open_rows_callback, c.args);
    ASSERT_TRUE(opened.threw());
    EXPECT_EQ(opened.code, c.code);
    EXPECT_EQ(opened.message, c.message);
    EXPECT_EQ(parsed.code, opened.code);
    EXPECT_EQ(parsed.message, opened.message);
  }
}

TEST_F(RowSourceTest, ABadBatchSizeIsRefusedAndTheSourceGoesOn) {
  const TempFile file("a\n1\n");
  const ValueId source = open(file.path());
  // Converted to 32 bits unchecked, 1.5 would become 1, -1 would become 4294967295 and 4294967296
  // would wrap to 0.
  for (const ValueId size : {host.make_number(0), host.make_number(1.5), host.make_number(-1),
                             host.make_number(4294967296.0), host.make_string("1")}) {
    const Outcome refused = call(source, "next", {size});
    ASSERT_TRUE(refused.threw());
    EXPECT_EQ(refused.code, "InvalidArg");
    EXPECT_EQ(refused.message, "batch size must be a whole number from 1 to 4294967295");
  }
  // The refusals used up nothing: the file's only row is still there for the next good call.
  EXPECT_EQ(joined_rows(drain(source, 5)).size(), 1u);
}

}  // namespace
}  // namespace fake
