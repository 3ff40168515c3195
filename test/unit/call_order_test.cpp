// The order of host calls is behaviour: these pin down a whole call, call
// by call, in both modes and on an error path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace fake {
namespace {

using Calls = std::vector<std::string>;

// Parses small temporary files and compares every recorded host call, arguments included, with a
// list written out in full. Each list is put together from path_fetch for the opening calls, the
// test's own middle part and, on an error path, generic_failure_thrown for the end. Labels and
// scope numbers count up in order of creation, so one extra, missing or moved array or scope also
// changes the texts after it. The call's own scope takes number 1, which is why the first row's
// scope is scope#2.
class CallOrderTest : public HostTest {};

// The opening calls of each parse here. Room for two arguments is asked for even when only one is
// passed. The path is then fetched twice, once for its length and once for its bytes with one more
// for the terminator, so a path of 10 bytes is copied with room for 11.
Calls path_fetch(const std::string& path) {
  const std::string q = quote_bytes(path);
  return {"napi_get_cb_info(room 2)", "napi_get_value_string_utf8(" + q + ", measure)",
          "napi_get_value_string_utf8(" + q + ", copy " + std::to_string(path.size() + 1) + ")"};
}

// Takes the head by value, so it can be extended and returned without changing the caller's list,
// and calls can be nested.
Calls joined(Calls head, const Calls& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The four calls that throw a GenericFailure with this message.
Calls generic_failure_thrown(const std::string& message) {
  // The message shows up twice, as the string made for it and as an argument of the error. The
  // label error#1 holds only if this is the first error value made on the host.
  const std::string q = quote_bytes(message);
  return {"napi_create_string_utf8(\"GenericFailure\")", "napi_create_string_utf8(" + q + ")",
          "napi_create_error(code \"GenericFailure\", message " + q + ")", "napi_throw(error#1)"};
}

TEST_F(CallOrderTest, HeaderModeWithOneArgument) {
  const TempFile file("a,b\n1,2\n");
  // No options argument is passed, so the expected list has no napi_typeof and no property
  // lookups, and the header is on by default.
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.returned());
  // The keys are made after the header row's scope has closed, so their handles stay alive for all
  // the rows that follow. A row is placed in the result before its own scope closes, because its
  // handle dies there. The discarded header row uses up array#2, so the first data row is array#3
  // yet goes to index 0.
  EXPECT_EQ(host.call_texts(),
            joined(path_fetch(file.path()), {
                                                "napi_create_array(array#1)",
                                                // the header line: a row is made, never placed
                                                "napi_open_handle_scope(scope#2)",
                                                "napi_create_array(array#2)",
                                                "napi_close_handle_scope(scope#2)",
                                                // one key per name, in the call's scope
                                                "napi_create_string_utf8(\"a\")",
                                                "napi_create_string_utf8(\"b\")",
                                                "napi_open_handle_scope(scope#3)",
                                                "napi_create_array(array#3)",
                                                "napi_create_string_utf8(\"1\")",
                                                "napi_set_property(array#3[\"a\"] = \"1\")",
                                                "napi_create_string_utf8(\"2\")",
                                                "napi_set_property(array#3[\"b\"] = \"2\")",
                                                "napi_set_element(array#1[0] = array#3)",
                                                "napi_close_handle_scope(scope#3)",
                                            }));
  using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
  // Checks the result itself as well as the calls: the fields sit on the row as named properties,
  // in header order.
  EXPECT_EQ(host.named_rows(outcome.value), (Named{{{"a", "1"}, {"b", "2"}}}));
}

TEST_F(CallOrderTest, NoHeaderModeWithOptions) {
  const TempFile file("x;y\nz\n");
  const ValueId options = host.make_object();
  // Setting up the options from the test is not recorded, so the lookups in the list below are all
  // the add-on's own.
  host.set_property(options, "seperator", host.make_string(";"));
  host.set_property(options, "header", host.make_bool(false));
  const Outcome outcome = host.call_parse({host.make_string(file.path()), options});

  ASSERT_TRUE(outcome.returned());
  // An option that is present costs a has, a get, a type check and then the read of its value. The
  // absent `objects` and `quote` stop after the has. Without a header the first line is data:
  // array#2 is filled and placed at index 0, and no keys are made.
  EXPECT_EQ(host.call_texts(),
            joined(path_fetch(file.path()), {
                                                "napi_typeof(object#1)",
                                                "napi_has_named_property(object#1.seperator)",
                                                "napi_get_named_property(object#1.seperator)",
                                                "napi_typeof(\";\")",
                                                "napi_get_value_string_utf8(\";\", measure)",
                                                "napi_get_value_string_utf8(\";\", copy 2)",
                                                "napi_has_named_property(object#1.header)",
                                                "napi_get_named_property(object#1.header)",
                                                "napi_typeof(false)",
                                                "napi_get_value_bool(false)",
                                                "napi_has_named_property(object#1.objects)",
                                                "napi_has_named_property(object#1.quote)",
                                                "napi_create_array(array#1)",
                                                "napi_open_handle_scope(scope#2)",
                                                "napi_create_array(array#2)",
                                                "napi_create_string_utf8(\"x\")",
                                                "napi_set_element(array#2[0] = \"x\")",
                                                "napi_create_string_utf8(\"y\")",
                                                "napi_set_element(array#2[1] = \"y\")",
                                                "napi_set_element(array#1[0] = array#2)",
                                                "napi_close_handle_scope(scope#2)",
                                                "napi_open_handle_scope(scope#3)",
                                                "napi_create_array(array#3)",
                                                "napi_create_string_utf8(\"z\")",
                                                "napi_set_element(array#3[0] = \"z\")",
                                                "napi_set_element(array#1[1] = array#3)",
                                                "napi_close_handle_scope(scope#3)",
                                            }));
  // The second line has one field and yields a row of one element; it is not padded to the width
  // of the first.
  EXPECT_EQ(host.rows(outcome.value), (std::vector<std::vector<std::string>>{{"x", "y"}, {"z"}}));
}

// A bad line: its row is still made, the scope is closed on the way out,
// and the error is thrown with exactly four calls.
TEST_F(CallOrderTest, ReadFailureClosesTheRowScopeThenThrows) {
  // The header line is valid, and the byte FF on the second line can never occur in UTF-8, so the
  // failure comes after the key has been made.
  const TempFile file("a\n\xFF\n");
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_EQ(outcome.message, "stream did not contain valid UTF-8");
  // The row array#3 is made before its line turns out to be bad, and it is never placed in
  // array#1. Its scope closes before the first string of the error is made, so the error's handles
  // don't belong to the row's scope.
  EXPECT_EQ(host.call_texts(), joined(joined(path_fetch(file.path()),
                                             {
                                                 "napi_create_array(array#1)",
                                                 "napi_open_handle_scope(scope#2)",
                                                 "napi_create_array(array#2)",
                                                 "napi_close_handle_scope(scope#2)",
                                                 "napi_create_string_utf8(\"a\")",
                                                 "napi_open_handle_scope(scope#3)",
                                                 "napi_create_array(array#3)",
                                                 "napi_close_handle_scope(scope#3)",
                                             }),
                                      generic_failure_thrown(outcome.message)));
}

// A name the host cannot make a key of: the call goes on past an unused
// one, and ends at the first field stored under it, right where its store
// would have been, with every row before it placed.
TEST_F(CallOrderTest, RefusedKeyEndsTheCallAtTheFirstFieldOfItsColumn) {
  // Longer than the limit, unlike the texts of the thrown error.
  const std::string name(61, 'n');
  // The first data line ends before column 1, so the missing key does no harm and the row is
  // placed. The second line reaches that column with its field "3".
  const TempFile file("id," + name + ",z\n1\n2,3\n");
  // One byte less than the name, while the 52 bytes of the error message still fit. A much lower
  // limit would refuse the message too, and no error could be thrown.
  host.limit_string_length(60);
  // Counted once the temporary file exists, so that the later comparison covers only what the call
  // itself opens.
  const std::size_t descriptors = open_descriptor_count();
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_EQ(outcome.message, "header name at column index 1 is too long (61 bytes)");
  // The refusal does not stop the key loop: "z" is still made. In the second row the string "3" is
  // made but not stored, and array#4 is never placed in array#1, although its scope is still
  // closed.
  EXPECT_EQ(host.call_texts(),
            joined(joined(path_fetch(file.path()),
                          {
                              "napi_create_array(array#1)",
                              "napi_open_handle_scope(scope#2)",
                              "napi_create_array(array#2)",
                              "napi_close_handle_scope(scope#2)",
                              "napi_create_string_utf8(\"id\")",
                              "napi_create_string_utf8(" + quote_bytes(name) + ")",  // refused
                              "napi_create_string_utf8(\"z\")",
                              "napi_open_handle_scope(scope#3)",
                              "napi_create_array(array#3)",
                              "napi_create_string_utf8(\"1\")",
                              "napi_set_property(array#3[\"id\"] = \"1\")",
                              "napi_set_element(array#1[0] = array#3)",
                              "napi_close_handle_scope(scope#3)",
                              "napi_open_handle_scope(scope#4)",
                              "napi_create_array(array#4)",
                              "napi_create_string_utf8(\"2\")",
                              "napi_set_property(array#4[\"id\"] = \"2\")",
                              "napi_create_string_utf8(\"3\")",
                              "napi_close_handle_scope(scope#4)",
                          }),
                   generic_failure_thrown(outcome.message)));
  // The recorded text doesn't show that a call was refused, so the status is checked here. Index 8
  // is the key for the long name: three path calls, the result array, three calls for the header
  // row and the key "id" come before it.
  EXPECT_EQ(host.calls()[8].status, napi_generic_failure);
  EXPECT_EQ(open_descriptor_count(), descriptors);

  // Nothing of the failed call is held: the next one starts afresh.
  host.clear_log();
  // Clearing the log leaves the length limit in place, so it is raised here. Only strings longer
  // than the limit are refused, so 61 bytes now just pass.
  host.limit_string_length(name.size());
  const Outcome next = host.call_parse({host.make_string(file.path())});
  ASSERT_TRUE(next.returned());
  using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
  // The short line gets no property for the long name, not even an empty one; only the second row
  // has it.
  EXPECT_EQ(host.named_rows(next.value), (Named{{{"id", "1"}}, {{"id", "2"}, {name, "3"}}}));
}

}  // namespace
}  // namespace fake
