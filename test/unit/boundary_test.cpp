// Module registration and the edge of the native callback: what only a
// host that refuses calls can show.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "boundary/internal_failure.h"
#include "boundary/native_callback.h"
#include "test_support.h"

// Runs the add-on's registration and its parse callback against the fake host, makes chosen host
// calls fail, and checks how the call ended and which host calls were recorded. Registration goes
// through register_on and parsing through call_parse, so both run as a native callback in a scope
// of their own. Tests that loop over a table share one host between cases, so each case clears the
// log before it sets up its refusal.
extern "C" napi_value napi_register_module_v1(napi_env env, napi_value exports);

namespace fake {
namespace {

class BoundaryTest : public HostTest {
 protected:
  // Makes the handle inside the callback, so that it belongs to the scope opened for this call and
  // dies with it. Callers pass and compare a ValueId instead, which outlives every scope.
  Outcome register_on(ValueId exports) {
    return host.call_function(
        [&](napi_env env, napi_callback_info) {
          return napi_register_module_v1(env, host.handle(exports));
        },
        {});
  }
};

TEST_F(BoundaryTest, RegistrationSetsParseOnTheExports) {
  const ValueId exports = host.make_object();
  const Outcome outcome = register_on(exports);

  ASSERT_TRUE(outcome.returned());
  // Compares value ids, so returning another object with the same properties would fail.
  EXPECT_EQ(outcome.value, exports);
  EXPECT_EQ(host.call_texts(), (std::vector<std::string>{
                                   "napi_create_function(\"parse\")",
                                   "napi_set_named_property(object#1.parse = function#1)",
                                   "napi_create_function(\"openRows\")",
                                   "napi_set_named_property(object#1.openRows = function#2)",
                               }));
  const auto parse = host.property(exports, "parse");
  ASSERT_TRUE(parse.has_value());
  // The recorded texts show only the name and label of the function; this ties "parse" to the
  // actual callback.
  EXPECT_EQ(host.value(*parse).callback, &dsv::parse_callback);
}

// One refused host call and what must follow. `calls` lists the names of the whole registration in
// order, ending with the throw.
struct RegistrationFailure {
  const char* refused;
  napi_status status;
  std::vector<std::string> calls;
  const char* message;
};

TEST_F(BoundaryTest, RegistrationFailureThrowsWithoutCodeAndReturnsNull) {
  // Each refusal hits the first call of its function, so registration has to stop within the
  // "parse" pair: no case lists a second napi_create_function for "openRows". Statuses 1000 and 22
  // lie outside the enumerators and must both come out as "Unknown".
  const std::vector<RegistrationFailure> cases = {
      {"napi_create_function",
       napi_generic_failure,
       {"napi_create_function", "napi_throw_error"},
       "Error initializing module: GenericFailure"},
      {"napi_create_function",
       napi_invalid_arg,
       {"napi_create_function", "napi_throw_error"},
       "Error initializing module: InvalidArg"},
      {"napi_create_function",
       host_status(1000),
       {"napi_create_function", "napi_throw_error"},
       "Error initializing module: Unknown"},
      {"napi_set_named_property",
       napi_object_expected,
       {"napi_create_function", "napi_set_named_property", "napi_throw_error"},
       "Error initializing module: ObjectExpected"},
      {"napi_set_named_property",
       host_status(22),
       {"napi_create_function", "napi_set_named_property", "napi_throw_error"},
       "Error initializing module: Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " refused with " + std::to_string(c.status));
    // Has to come before refuse_call, since it drops refusals as well as calls and counters.
    // Without the reset, the second case's napi_create_function would be counted as number 2 and a
    // refusal of number 1 would not match it.
    host.clear_log();
    host.refuse_call(c.refused, 1, c.status);
    const Outcome outcome = register_on(host.make_object());

    EXPECT_TRUE(outcome.threw());  // and so returned NULL: a value would be a violation
    EXPECT_EQ(outcome.code, std::nullopt);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(host.call_names(), c.calls);
    EXPECT_EQ(host.calls().back().text(),
              std::string("napi_throw_error(no code, ") + quote_bytes(c.message) + ")");
  }
}

TEST_F(BoundaryTest, RegistrationOutOfMemoryThrowsAndReturnsNull) {
  // The C++ exception starts inside a host call and must be turned into a pending JavaScript
  // exception before registration returns. There is no host status here, so the message ends in
  // fixed words instead of a status name.
  host.throw_from("napi_create_function", 1, FakeHost::Throw::BadAlloc);
  const Outcome outcome = register_on(host.make_object());

  EXPECT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, std::nullopt);
  EXPECT_EQ(outcome.message, "Error initializing module: out of memory");
}

// The status of napi_get_cb_info is not looked at: the slots stay null and
// the path fetch reports what the host says about a null handle.
TEST_F(BoundaryTest, RefusedCallbackInfoFailsAtThePathFetch) {
  host.refuse_call("napi_get_cb_info", 1, napi_generic_failure);
  const Outcome outcome = host.call_parse({host.make_string("unused.csv")});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "InvalidArg");
  EXPECT_EQ(outcome.message, "");
  std::vector<std::string> head = host.call_texts();
  // Only the start of the sequence matters here; the calls that throw the error come after it. If
  // fewer than two calls were recorded, resize would pad with empty strings and the comparison
  // would still fail.
  head.resize(2);
  EXPECT_EQ(head, (std::vector<std::string>{"napi_get_cb_info(room 2)",
                                            "napi_get_value_string_utf8(null handle, measure)"}));
}

// The four calls that throw a CallError are made whatever each returns;
// what the host makes of the null handles it then gets stands.
TEST_F(BoundaryTest, ThrowingGoesOnPastRefusedCalls) {
  struct Case {
    const char* refused;
    std::size_t nth;
    Outcome::Ending ending;
    std::optional<std::string> code;
  };
  // The first string made is the error's code, the second its message. Without the code an error
  // can still be built and thrown, but without the message none is made, and napi_throw then has
  // nothing to throw.
  const std::vector<Case> cases = {
      {"napi_create_string_utf8", 1, Outcome::Ending::Threw, std::nullopt},  // no code property
      {"napi_create_string_utf8", 2, Outcome::Ending::NothingThrown, std::nullopt},
      {"napi_create_error", 1, Outcome::Ending::NothingThrown, std::nullopt},
      {"napi_throw", 1, Outcome::Ending::NothingThrown, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.refused) + " #" + std::to_string(c.nth));
    host.clear_log();
    host.refuse_call(c.refused, c.nth, napi_generic_failure);
    // A number is no string, so the very first fetch of the path fails and no file is touched.
    // That is why the expected list has a single napi_get_value_string_utf8.
    const Outcome outcome = host.call_parse({host.make_number(42)});  // fails: StringExpected

    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(host.call_names(),
              (std::vector<std::string>{"napi_get_cb_info", "napi_get_value_string_utf8",
                                        "napi_create_string_utf8", "napi_create_string_utf8",
                                        "napi_create_error", "napi_throw"}));
  }
}

// The report names the place of the raise, not of the raising function.
dsv::CallError raise_from_here(unsigned& line) {
  // The raise must stay on the line directly below this one, or the `+ 1` names the wrong place.
  line = __LINE__ + 1;
  return dsv::InternalFailure::raise("no way on");
}

TEST_F(BoundaryTest, InternalFailureKnowsWhereItWasRaised) {
  unsigned line = 0;
  testing::internal::CaptureStderr();
  const dsv::CallError failure = raise_from_here(line);
  EXPECT_EQ(failure.status, dsv::StatusCode::GenericFailure);
  EXPECT_EQ(failure.reason, "no way on");
  const std::string report = testing::internal::GetCapturedStderr();
  // The report is checked by its two ends, because the directory part of the source path between
  // them depends on the build.
  EXPECT_TRUE(report.starts_with(
      "native-dsv: parse() throws GenericFailure: no way on (raised in raise_from_here at "))
      << report;
  EXPECT_TRUE(report.ends_with("boundary_test.cpp:" + std::to_string(line) + ")\n")) << report;

  // Through a real call: the separator check's own place.
  testing::internal::CaptureStderr();
  const ValueId options = host.make_object();
  host.set_property(options, "seperator", host.make_string(""));
  EXPECT_TRUE(host.call_parse({host.make_string("unused"), options}).threw());
  const std::string from_call = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(
      from_call.starts_with("native-dsv: parse() throws GenericFailure: Seperator should "
                            "be a single char. (raised in read_separator at "))
      << from_call;
  // Names the file without a line, so that edits to the options reader don't break this test.
  EXPECT_NE(from_call.find("options_reader.cpp:"), std::string::npos) << from_call;
}

}  // namespace
}  // namespace fake
