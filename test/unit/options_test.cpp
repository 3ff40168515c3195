// Decoding the options argument: the exact host calls of every branch, and
// how each refused or failing call ends the sequence.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "parsing/options_reader.h"
#include "test_support.h"

namespace fake {
namespace {

using Calls = std::vector<std::string>;

// Pairs the outcome with the host calls made on the way, so a test can check both the answer and
// how far the sequence got.
struct Decoded {
  dsv::Result<dsv::ParseOptions> options;
  Calls calls;
};

// Runs read_options on `args` as the call's arguments.
Decoded decode(FakeHost& host, const std::vector<ValueId>& args) {
  // The handle made for the argument, and those made while decoding, belong to this scope. The
  // result is read after it closes, so it must not depend on a live handle.
  const napi_handle_scope scope = host.open_scope();
  std::optional<napi_value> argument;
  // With one argument the optional stays empty, which is different from passing undefined: the
  // first gives the defaults without a host call, the second is refused.
  if (args.size() >= 2) argument = host.handle(args[1]);
  auto options = dsv::read_options(host.env(), argument);
  host.close_scope(scope);
  return {std::move(options), host.call_texts()};
}

// One row of the table. The arguments come from a function because values belong to a host and
// each row runs on a fresh one. When reason is set, separator and header_mode are not compared.
struct Branch {
  const char* what;
  std::function<std::vector<ValueId>(FakeHost&)> make_args;
  Calls calls;
  char32_t separator;  // when it succeeds
  bool header_mode;
  const char* reason;  // nullptr: it succeeds; else the InvalidArg reason
};

// The values are made by the caller before the object itself, so an object passed as a value takes
// a lower number in the call texts than the one returned here.
ValueId object_with(FakeHost& host, const std::vector<std::pair<std::string, ValueId>>& keys) {
  const ValueId object = host.make_object();
  for (const auto& [key, value] : keys) host.set_property(object, key, value);
  return object;
}

// The keys are probed in a fixed order, and an absent key costs one has call with no get after it.
// The name object#1 fits only when the options are the first object the host makes.
const Calls kAllAbsent = {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
                          "napi_has_named_property(object#1.header)",
                          "napi_has_named_property(object#1.objects)",
                          "napi_has_named_property(object#1.quote)"};

// The expected lists are compared whole, so an additional, missing or reordered host call fails
// the row even when the decoded options are right.
TEST(OptionsTest, CallsOfEachBranch) {
  const std::vector<Branch> cases = {
      {"one argument",
       [](FakeHost& h) { return std::vector{h.make_string("p")}; },
       {},
       U',',
       true,
       nullptr},
      {"an empty object",
       [](FakeHost& h) {
         // No key is present, so both defaults show: a comma as separator and header mode on.
         return std::vector{h.make_string("p"), h.make_object()};
       },
       kAllAbsent, U',', true, nullptr},
      {"a third argument is never touched",
       [](FakeHost& h) {
         // Braces evaluate their elements left to right, so the options are object#1 and the third
         // argument is object#2, which appears nowhere in the expected calls.
         return std::vector{h.make_string("p"), h.make_object(), h.make_object()};
       },
       kAllAbsent, U',', true, nullptr},
      {"an empty array",
       [](FakeHost& h) {
         // An array passes the type check as an object. It then has the same four keys probed,
         // finds none and yields the defaults.
         return std::vector{h.make_string("p"), h.make_array_value()};
       },
       {"napi_typeof(array#1)", "napi_has_named_property(array#1.seperator)",
        "napi_has_named_property(array#1.header)", "napi_has_named_property(array#1.objects)",
        "napi_has_named_property(array#1.quote)"},
       U',',
       true,
       nullptr},
      {"\"separator\" is not a key that is read",
       [](FakeHost& h) {
         // The probed key is spelled "seperator", so the semicolon given here is ignored and the
         // comma stays. Correcting the spelling on one side alone would break callers that use the
         // other.
         return std::vector{h.make_string("p"),
                            object_with(h, {{"separator", h.make_string(";")}})};
       },
       kAllAbsent, U',', true, nullptr},
      {"a separator",
       [](FakeHost& h) {
         // The string is read in two steps: measuring gives 2 bytes, then the copy asks for 3 to
         // leave room for the terminating NUL. The space after the semicolon is dropped.
         return std::vector{h.make_string("p"),
                            object_with(h, {{"seperator", h.make_string("; ")}})};
       },
       {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
        "napi_get_named_property(object#1.seperator)", "napi_typeof(\"; \")",
        "napi_get_value_string_utf8(\"; \", measure)", "napi_get_value_string_utf8(\"; \", copy 3)",
        "napi_has_named_property(object#1.header)", "napi_has_named_property(object#1.objects)",
        "napi_has_named_property(object#1.quote)"},
       U';',
       true,
       nullptr},
      {"header false",
       [](FakeHost& h) {
         // A boolean takes four calls: has, get, typeof and the value itself. The absent separator
         // before it costs just its has call.
         return std::vector{h.make_string("p"), object_with(h, {{"header", h.make_bool(false)}})};
       },
       {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
        "napi_has_named_property(object#1.header)", "napi_get_named_property(object#1.header)",
        "napi_typeof(false)", "napi_get_value_bool(false)",
        "napi_has_named_property(object#1.objects)", "napi_has_named_property(object#1.quote)"},
       U',',
       false,
       nullptr},
      {"header false, inherited",
       [](FakeHost& h) {
         // The prototype is made first and becomes object#1, so the options are object#2. The
         // lookup must follow the prototype chain; a check of own properties would miss the header
         // and leave it true.
         const ValueId prototype = object_with(h, {{"header", h.make_bool(false)}});
         return std::vector{h.make_string("p"), h.make_object(prototype)};
       },
       {"napi_typeof(object#2)", "napi_has_named_property(object#2.seperator)",
        "napi_has_named_property(object#2.header)", "napi_get_named_property(object#2.header)",
        "napi_typeof(false)", "napi_get_value_bool(false)",
        "napi_has_named_property(object#2.objects)", "napi_has_named_property(object#2.quote)"},
       U',',
       false,
       nullptr},
      {"null",
       [](FakeHost& h) {
         // The type check comes before the key probes, so null is refused after a single call.
         return std::vector{h.make_string("p"), h.null()};
       },
       {"napi_typeof(null)"},
       0,
       false,
       "expect Object, got: Null"},
      {"undefined",
       [](FakeHost& h) {
         // An explicit undefined counts as a given argument and is refused, whereas leaving the
         // argument out is accepted.
         return std::vector{h.make_string("p"), h.undefined()};
       },
       {"napi_typeof(undefined)"},
       0,
       false,
       "expect Object, got: Undefined"},
      {"a bigint",
       [](FakeHost& h) {
         // A bigint has no name of its own in the message and is reported as Unknown.
         return std::vector{h.make_string("p"), h.make_bigint()};
       },
       {"napi_typeof(bigint)"},
       0,
       false,
       "expect Object, got: Unknown"},
      {"a function",
       [](FakeHost& h) {
         // Node-API reports functions as a type apart from objects, so one is refused even though
         // it could carry properties.
         return std::vector{h.make_string("p"), h.make_function()};
       },
       {"napi_typeof(function#1)"},
       0,
       false,
       "expect Object, got: Function"},
      {"a number separator stops before the header",
       [](FakeHost& h) {
         // Both values have the wrong type. The error names String, not Boolean, and no header
         // call is made, which shows that the first bad key wins.
         return std::vector{h.make_string("p"), object_with(h, {{"seperator", h.make_number(5)},
                                                                {"header", h.make_string("x")}})};
       },
       {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
        "napi_get_named_property(object#1.seperator)", "napi_typeof(5)"},
       0,
       false,
       "expect String, got: Number"},
      {"an undefined separator that is present",
       [](FakeHost& h) {
         // Presence is decided by the has call, not by the value, so a key set to undefined does
         // not fall back to the comma.
         return std::vector{h.make_string("p"), object_with(h, {{"seperator", h.undefined()}})};
       },
       {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
        "napi_get_named_property(object#1.seperator)", "napi_typeof(undefined)"},
       0,
       false,
       "expect String, got: Undefined"},
      {"a null header",
       [](FakeHost& h) {
         // The absent separator is passed over first; then null fails the boolean type check, so
         // its value is never fetched and no later key is probed.
         return std::vector{h.make_string("p"), object_with(h, {{"header", h.null()}})};
       },
       {"napi_typeof(object#1)", "napi_has_named_property(object#1.seperator)",
        "napi_has_named_property(object#1.header)", "napi_get_named_property(object#1.header)",
        "napi_typeof(null)"},
       0,
       false,
       "expect Boolean, got: Null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host for each row restarts the object numbers and the call log, on which the expected
    // texts depend.
    FakeHost host;
    auto decoded = decode(host, c.make_args(host));
    EXPECT_EQ(decoded.calls, c.calls);
    if (c.reason == nullptr) {
      ASSERT_TRUE(decoded.options);
      EXPECT_EQ(decoded.options.value().separator, c.separator);
      EXPECT_EQ(decoded.options.value().header_mode, c.header_mode);
    } else {
      ASSERT_FALSE(decoded.options);
      EXPECT_EQ(decoded.options.error().status, dsv::StatusCode::InvalidArg);
      EXPECT_EQ(decoded.options.error().reason, c.reason);
    }
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
  }
}

// Each call of the fullest sequence, refused in turn: the sequence stops
// there and the host's status comes back with no reason.
TEST(OptionsTest, RefusalAtEachStepEndsTheSequence) {
  // Sixteen calls result: one typeof on the options, five for the separator string, four for the
  // header boolean, one has call for the absent objects key and five for the quote string.
  const auto make_args = [](FakeHost& h) {
    const ValueId options = h.make_object();
    h.set_property(options, "seperator", h.make_string(";"));
    h.set_property(options, "header", h.make_bool(false));
    h.set_property(options, "quote", h.make_string("'"));
    return std::vector{h.make_string("p"), options};
  };
  Calls full;
  {
    FakeHost host;
    auto decoded = decode(host, make_args(host));
    ASSERT_TRUE(decoded.options);
    full = decoded.calls;
  }
  // Guards the loop below: if the sequence grew or shrank, the refusals would no longer cover the
  // steps this test was written for.
  ASSERT_EQ(full.size(), 16u);
  const std::vector<int> statuses = {1, 9, 10, 22, 1000};
  // Calls are numbered from 1, hence full[k - 1]. The status rotates with k, so call 1 is refused
  // with 9, call 4 with 1000 and call 5 with 1.
  for (std::size_t k = 1; k <= full.size(); ++k) {
    const int status = statuses[k % statuses.size()];
    SCOPED_TRACE("refusing " + full[k - 1] + " with " + std::to_string(status));
    FakeHost host;
    const auto args = make_args(host);
    host.refuse_call(k, host_status(status));
    auto decoded = decode(host, args);

    ASSERT_FALSE(decoded.options);
    EXPECT_EQ(dsv::status_name(decoded.options.error().status), code_for(host_status(status)));
    EXPECT_EQ(decoded.options.error().reason, "");
    // The refused call is itself logged, so exactly the first k entries must match; anything after
    // them would mean decoding went on past the failure.
    EXPECT_EQ(decoded.calls, Calls(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(k)));
  }
}

// Getters and proxy traps that throw make their call fail like a refusal.
TEST(OptionsTest, ThrowingGetterOrTrapEndsTheSequence) {
  struct Case {
    const char* key;
    bool getter;  // else a `has` trap
    int status;
    std::size_t calls;  // made, the failing one included
  };
  // The counts follow the full sequence: typeof is call 1, the separator takes 2 to 6, the header
  // 7 to 10, objects 11, and the quote starts at 12. A trap fails the has call, a getter the get
  // right after it, so the header gives 7 and 8.
  for (const Case c : {Case{"seperator", true, 10, 3}, Case{"seperator", false, 9, 2},
                       Case{"header", true, 1000, 8}, Case{"header", false, 10, 7},
                       Case{"quote", true, 10, 13}, Case{"quote", false, 9, 12}}) {
    SCOPED_TRACE(std::string(c.key) + (c.getter ? " getter" : " trap"));
    FakeHost host;
    const ValueId options = host.make_object();
    // All three keys hold valid values, so decoding reaches the scripted failure by the full route
    // and the counts above hold.
    host.set_property(options, "seperator", host.make_string(";"));
    host.set_property(options, "header", host.make_bool(true));
    host.set_property(options, "quote", host.make_string("\""));
    if (c.getter) {
      host.fail_get(options, c.key, host_status(c.status));
    } else {
      host.fail_has(options, c.key, host_status(c.status));
    }
    auto decoded = decode(host, {host.make_string("p"), options});

    ASSERT_FALSE(decoded.options);
    EXPECT_EQ(dsv::status_name(decoded.options.error().status), code_for(host_status(c.status)));
    EXPECT_EQ(decoded.options.error().reason, "");
    EXPECT_EQ(decoded.calls.size(), c.calls);
  }
}

TEST(OptionsTest, SeparatorIsTheFirstCharacter) {
  // A character may span several bytes: E2 82 AC decodes to U+20AC, and the "abc" behind it is
  // ignored. The string with an embedded NUL is built with its length, since the literal alone
  // would end after the semicolon.
  const std::vector<std::pair<std::string, char32_t>> cases = {
      {";", U';'},
      {"; ", U';'},
      {std::string(";\0x", 3), U';'},
      {"\xC3\xA9", U'\u00E9'},
      {"\xE2\x82\xAC"
       "abc",
       U'\u20AC'},
      {"\xF0\x9F\x98\x80", U'\U0001F600'},
      {"\xF4\x8F\xBF\xBF", U'\U0010FFFF'},
  };
  for (const auto& [text, separator] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    FakeHost host;
    const ValueId options = host.make_object();
    host.set_property(options, "seperator", host.make_string(text));
    auto decoded = decode(host, {host.make_string("p"), options});
    ASSERT_TRUE(decoded.options);
    EXPECT_EQ(decoded.options.value().separator, separator);
  }
}

// The quote is one ASCII character that cannot be confused with a field's
// or a line's end; any other string is refused, not cut to its first character.
TEST(OptionsTest, QuoteIsOneAsciiCharacter) {
  struct Case {
    std::string quote;
    std::string separator;
    std::optional<char> want;  // none: refused
  };
  // The separator belongs to each row because a semicolon quote is refused only where the
  // separator is a semicolon too. C3 A9 is one character but not ASCII, so it fails as well. The
  // NUL row needs an explicit length, or it would repeat the empty-string row.
  const std::vector<Case> cases = {
      {"\"", ",", '"'},           {"'", ",", '\''},
      {"\"", "\t", '"'},          {"|", "\xE2\x82\xAC", '|'},
      {"", ",", std::nullopt},    {"\"\"", ",", std::nullopt},
      {"\"x", ",", std::nullopt}, {std::string("\0", 1), ",", std::nullopt},
      {"\n", ",", std::nullopt},  {"\r", ",", std::nullopt},
      {";", ";", std::nullopt},   {"\xC3\xA9", ",", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.quote) + " with " + testing::PrintToString(c.separator));
    FakeHost host;
    const ValueId options = host.make_object();
    host.set_property(options, "seperator", host.make_string(c.separator));
    host.set_property(options, "quote", host.make_string(c.quote));
    auto decoded = decode(host, {host.make_string("p"), options});
    if (c.want) {
      ASSERT_TRUE(decoded.options);
      EXPECT_EQ(decoded.options.value().quote, c.want);
    } else {
      ASSERT_FALSE(decoded.options);
      EXPECT_EQ(decoded.options.error().status, dsv::StatusCode::InvalidArg);
      // Every refused string gives this same reason, whichever part of the rule it breaks.
      EXPECT_EQ(decoded.options.error().reason,
                "quote should be one ASCII character other than NUL, CR, LF and the separator");
    }
  }
  // A quote that is not a string fails the type check first, so the message is about the type and
  // not about the one-character rule.
  FakeHost host;
  auto decoded =
      decode(host, {host.make_string("p"), object_with(host, {{"quote", host.make_number(34)}})});
  ASSERT_FALSE(decoded.options);
  EXPECT_EQ(decoded.options.error().reason, "expect String, got: Number");
}

class EmptySeparatorTest : public HostTest {};

// An internal failure, before any result array exists; the next call works.
TEST_F(EmptySeparatorTest, FailsAndLeavesTheAddonUsable) {
  const TempFile file("a;b\n1;2\n");
  // An empty string and one that starts with NUL must fail alike; the semicolon after the NUL does
  // not rescue the second.
  for (const std::string& text : {std::string(), std::string("\0;", 2)}) {
    SCOPED_TRACE(testing::PrintToString(text));
    // The host is shared by both rounds. Without this, the search for napi_create_array in round
    // two would also cover the successful parse of round one.
    host.clear_log();
    const ValueId options = host.make_object();
    host.set_property(options, "seperator", host.make_string(text));
    const Outcome failed = host.call_parse({host.make_string(file.path()), options});

    ASSERT_TRUE(failed.threw());
    EXPECT_EQ(failed.code, "GenericFailure");
    EXPECT_EQ(failed.message, "Seperator should be a single char.");
    for (const auto& name : host.call_names()) EXPECT_NE(name, "napi_create_array");

    // Same host and same file, but a fresh options object, so a success here shows that the failed
    // call left nothing behind that blocks the next.
    const ValueId good = host.make_object();
    host.set_property(good, "seperator", host.make_string(";"));
    const Outcome next = host.call_parse({host.make_string(file.path()), good});
    ASSERT_TRUE(next.returned());
    using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
    // The first line supplies the names, so "1;2" becomes one row with a=1 and b=2. Had the comma
    // default been used, the row would have the single name "a;b".
    EXPECT_EQ(host.named_rows(next.value), (Named{{{"a", "1"}, {"b", "2"}}}));
  }
}

}  // namespace
}  // namespace fake
