// Fault torture: count the host calls of a good call, then repeat the call
// once per host call, refusing call i. Every round must end in a thrown error
// with the refused status and no reason, make no host call after the refusal
// but closing scopes and throwing, and leave no descriptor open. A refused
// header key is the exception: it ends the call only where it is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace fake {
namespace {

using Args = std::function<std::vector<ValueId>(FakeHost&, const std::string& path)>;
using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
using Plain = std::vector<std::vector<std::string>>;

struct Scenario {
  const char* name;
  std::string content;
  Args args;
  bool header_mode;
  Named named;  // the rows of the good call, header mode
  Plain plain;  // the rows of the good call, no-header mode
};

Args with_options(std::vector<std::pair<std::string, std::function<ValueId(FakeHost&)>>> keys) {
  return [keys](FakeHost& host, const std::string& path) {
    const ValueId options = host.make_object();
    for (const auto& [key, make] : keys) host.set_property(options, key, make(host));
    return std::vector{host.make_string(path), options};
  };
}

std::vector<Scenario> scenarios() {
  const auto text = [](std::string bytes) {
    return [bytes](FakeHost& host) { return host.make_string(bytes); };
  };
  const auto boolean = [](bool value) {
    return [value](FakeHost& host) { return host.make_bool(value); };
  };
  return {
      {"default options, a short row",
       "a,b\n1,2\n3\n",
       [](FakeHost& host, const std::string& path) { return std::vector{host.make_string(path)}; },
       true,
       {{{"a", "1"}, {"b", "2"}}, {{"a", "3"}}},
       {}},
      {"no header, an empty line and a long row",
       "x,y,z\n\n1,2,3,4,5\n",
       with_options({{"header", boolean(false)}}),
       false,
       {},
       {{"x", "y", "z"}, {""}, {"1", "2", "3", "4", "5"}}},
      {"multi-byte separator, duplicate header names",
       "k\xE2\x82\xACv\xE2\x82\xACk\n1\xE2\x82\xAC"
       "2\xE2\x82\xAC"
       "3\xE2\x82\xAC"
       "4\n5\n",
       with_options({{"seperator", text("\xE2\x82\xAC")}, {"header", boolean(true)}}),
       true,
       {{{"k", "3"}, {"v", "2"}}, {{"k", "5"}}},
       {}},
      {"tab separator, CRLF lines, no header",
       "a\tb\r\nc\r\n",
       with_options({{"seperator", text("\t")}, {"header", boolean(false)}}),
       false,
       {},
       {{"a", "b"}, {"c"}}},
      {"object rows, duplicate header names and a short row",
       "k,length,k\n1,2,3\n4\n",
       with_options({{"objects", boolean(true)}}),
       true,
       {{{"k", "3"}, {"length", "2"}}, {{"k", "4"}}},
       {}},
      {"an empty file",
       "",
       [](FakeHost& host, const std::string& path) { return std::vector{host.make_string(path)}; },
       true,
       {},
       {}},
  };
}

const std::vector<std::string> kThrowCalls = {"napi_create_string_utf8", "napi_create_string_utf8",
                                              "napi_create_error", "napi_throw"};

// A refused key does not end the call: it goes on as the good call did up
// to the first field stored under that key, whose string is made, and then
// only closes scopes and throws.
void expect_refused_key(const Outcome& outcome, const std::vector<std::string>& good_calls,
                        std::vector<std::string> calls, std::size_t refused, std::size_t column) {
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_TRUE(outcome.message.starts_with("header name at column index " + std::to_string(column) +
                                          " is too long ("))
      << outcome.message;
  ASSERT_GE(calls.size(), kThrowCalls.size());
  EXPECT_EQ(std::vector(calls.end() - 4, calls.end()), kThrowCalls);
  calls.resize(calls.size() - 4);
  while (!calls.empty() && calls.back() == "napi_close_handle_scope") calls.pop_back();
  ASSERT_GT(calls.size(), refused);
  ASSERT_LE(calls.size(), good_calls.size());
  EXPECT_EQ(calls, std::vector(good_calls.begin(), good_calls.begin() + calls.size()));
  EXPECT_EQ(calls.back(), "napi_create_string_utf8");
}

// Statuses taken in turn: the checked range, its edges, and beyond it.
const std::vector<int> kStatuses = {1, 3, 9, 10, 13, 17, 20, 21, 22, 1000};

TEST(TortureTest, EveryHostCallRefusedInTurn) {
  for (const auto& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    const TempFile file(scenario.content);

    std::vector<std::string> good_calls;
    {
      const std::size_t descriptors = open_descriptor_count();
      FakeHost host;
      const Outcome good = host.call_parse(scenario.args(host, file.path()));
      ASSERT_TRUE(good.returned());
      EXPECT_EQ(open_descriptor_count(), descriptors);
      if (scenario.header_mode) {
        EXPECT_EQ(host.named_rows(good.value), scenario.named);
      } else {
        EXPECT_EQ(host.rows(good.value), scenario.plain);
      }
      EXPECT_EQ(host.violations(), std::vector<std::string>{});
      good_calls = host.call_names();
    }
    ::testing::Test::RecordProperty(std::string("rounds, ") + scenario.name,
                                    static_cast<int>(good_calls.size()));

    const auto [first_key, keys_end] =
        scenario.header_mode ? header_key_calls(good_calls) : std::pair<std::size_t, std::size_t>{};
    for (std::size_t i = 1; i <= good_calls.size(); ++i) {
      const int status = kStatuses[i % kStatuses.size()];
      const std::string& refused = good_calls[i - 1];
      SCOPED_TRACE("round " + std::to_string(i) + " of " + std::to_string(good_calls.size()) +
                   ": " + refused + " refused with " + std::to_string(status));
      const std::size_t descriptors = open_descriptor_count();
      FakeHost host;
      const auto args = scenario.args(host, file.path());
      host.refuse_call(i, host_status(status));
      const Outcome outcome = host.call_parse(args);

      ASSERT_TRUE(outcome.threw());
      if (i - 1 >= first_key && i - 1 < keys_end) {
        expect_refused_key(outcome, good_calls, host.call_names(), i, i - 1 - first_key);
        EXPECT_EQ(open_descriptor_count(), descriptors);
        EXPECT_EQ(host.violations(), std::vector<std::string>{});
        continue;
      }
      // A refused napi_get_cb_info is not looked at: the null path handle
      // then fails its fetch, and the fake says InvalidArg for that.
      EXPECT_EQ(outcome.code,
                refused == "napi_get_cb_info" ? "InvalidArg" : code_for(host_status(status)));
      EXPECT_EQ(outcome.message, "");
      EXPECT_EQ(open_descriptor_count(), descriptors);

      // A refused close leaves its scope open in the host; nothing else may.
      const std::vector<std::string> allowed =
          refused == "napi_close_handle_scope"
              ? std::vector<std::string>{"handle scopes left open: 1"}
              : std::vector<std::string>{};
      EXPECT_EQ(host.violations(), allowed);

      if (refused == "napi_get_cb_info") continue;
      std::vector<std::string> after = host.call_names();
      after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(i));
      while (!after.empty() && after.front() == "napi_close_handle_scope")
        after.erase(after.begin());
      EXPECT_EQ(after, kThrowCalls);
    }
  }
}

}  // namespace
}  // namespace fake
