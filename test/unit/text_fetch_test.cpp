// Strings fetched from the host and checked as UTF-8. A real host only hands
// out well-formed UTF-8; the fake hands out any bytes, so every verdict of
// the check can be reached through both the path and the separator.
#include "boundary/text_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace fake {
namespace {

class TextFetchTest : public HostTest {};

struct Case {
  std::string bytes;
  std::string reason;
};

const std::vector<Case>& ill_formed() {
  static const std::vector<Case> cases = {
      {"\xE0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ab\xE0\xA0", "incomplete utf-8 byte sequence from index 2"},
      {"\xE1\x80", "incomplete utf-8 byte sequence from index 0"},
      {"\xE1\x80"
       "A",
       "invalid utf-8 sequence of 2 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // a surrogate
      {"x\xF4\x90", "invalid utf-8 sequence of 1 bytes from index 1"},         // above U+10FFFF
      {"\xF0\x8F\xBF\xBF", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong
      {"\xF0\x90\x80"
       "A",
       "invalid utf-8 sequence of 3 bytes from index 0"},
      {"\xF0\x90\x80", "incomplete utf-8 byte sequence from index 0"},
      {"\xF0\x90"
       "A",
       "invalid utf-8 sequence of 2 bytes from index 0"},
      {"ok\xF1", "incomplete utf-8 byte sequence from index 2"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // overlong NUL
      {"\xC2"
       "A",
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC2", "incomplete utf-8 byte sequence from index 0"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF",
       "invalid utf-8 sequence of 1 bytes from index 9"},
      // Past the 16-byte stride that skips ASCII.
      {std::string(37, 'a') + "\xE0\xA0", "incomplete utf-8 byte sequence from index 37"},
  };
  return cases;
}

TEST_F(TextFetchTest, WellFormedTextIsCutAtTheFirstNul) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain", "plain"},
      {"\xF4\x8F\xBF\xBF\xEF\xBB\xBF", "\xF4\x8F\xBF\xBF\xEF\xBB\xBF"},
      {std::string("a\0\xFF", 3), "a"},  // what follows the NUL is never checked
      {std::string("\0", 1), ""},
  };
  const napi_handle_scope scope = host.open_scope();
  for (const auto& [bytes, text] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    auto fetched = dsv::fetch_text(host.env(), host.handle(host.make_string(bytes)));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched.value().size, bytes.size() + 1);
    EXPECT_EQ(fetched.value().written, bytes.size());
    auto checked = dsv::validated_text(fetched.value());
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked.value(), text);
  }
  host.close_scope(scope);
}

// The path and the separator are checked alike, each at its own point of
// the call: the separator with the options, before the result array is
// made, and the path after it.
TEST_F(TextFetchTest, IllFormedPathOrSeparatorIsAnInvalidArgument) {
  using Calls = std::vector<std::string>;
  const Calls thrown = {"napi_create_string_utf8", "napi_create_string_utf8", "napi_create_error",
                        "napi_throw"};
  struct Place {
    const char* name;
    std::vector<ValueId> (*args)(FakeHost&, const std::string& bytes);
    Calls calls;  // those before the ones that throw
  };
  const std::vector<Place> places = {
      {"path",
       [](FakeHost& h, const std::string& bytes) { return std::vector{h.make_string(bytes)}; },
       {"napi_get_cb_info", "napi_get_value_string_utf8", "napi_get_value_string_utf8",
        "napi_create_array"}},
      {"separator",
       [](FakeHost& h, const std::string& bytes) {
         const ValueId options = h.make_object();
         h.set_property(options, "seperator", h.make_string(bytes));
         return std::vector{h.make_string("unused.csv"), options};
       },
       {"napi_get_cb_info", "napi_get_value_string_utf8", "napi_get_value_string_utf8",
        "napi_typeof", "napi_has_named_property", "napi_get_named_property", "napi_typeof",
        "napi_get_value_string_utf8", "napi_get_value_string_utf8"}},
  };
  for (const auto& place : places) {
    for (const auto& c : ill_formed()) {
      SCOPED_TRACE(std::string(place.name) + " " + testing::PrintToString(c.bytes));
      host.clear_log();
      const Outcome outcome = host.call_parse(place.args(host, c.bytes));
      ASSERT_TRUE(outcome.threw());
      EXPECT_EQ(outcome.code, "InvalidArg");
      EXPECT_EQ(outcome.message, c.reason);
      Calls calls = place.calls;
      calls.insert(calls.end(), thrown.begin(), thrown.end());
      EXPECT_EQ(host.call_names(), calls);
    }
  }
}

// Both copies come back with the host's status and no reason.
TEST_F(TextFetchTest, RefusedFetchGivesTheHostsStatus) {
  const napi_handle_scope scope = host.open_scope();
  for (const std::size_t nth : {1, 2}) {
    SCOPED_TRACE(nth);
    host.clear_log();
    host.refuse_call("napi_get_value_string_utf8", nth, napi_pending_exception);
    auto fetched = dsv::fetch_text(host.env(), host.handle(host.make_string("abc")));
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().status, dsv::StatusCode::PendingException);
    EXPECT_EQ(fetched.error().reason, "");
    EXPECT_EQ(host.call_count(), nth);
  }
  host.close_scope(scope);
}

}  // namespace
}  // namespace fake
