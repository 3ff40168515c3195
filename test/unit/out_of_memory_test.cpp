// C++ exceptions from deep inside a call never reach the host: they end the
// call with a thrown JavaScript error, release what the call held, and leave
// the add-on usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "test_support.h"

namespace fake {
namespace {

// One way a call fails from inside, at the nth call of `function`: the
// host throws there, or it reports a string length that no buffer holds.
struct Failure {
  const char* name;
  const char* function;
  std::size_t nth;
  std::variant<FakeHost::Throw, std::size_t> cause;  // a thrown exception, or a reported length
  const char* message;
  // A huge allocation really fails: AddressSanitizer reports it and valgrind
  // exits instead (scripts/sanitize.js leaves the case out there).
  bool fails_an_allocation = false;
};

const Failure kFailures[] = {
    {"BadAllocFetchingThePath", "napi_get_value_string_utf8", 1, FakeHost::Throw::BadAlloc,
     "out of memory"},
    {"BadAllocMakingARow", "napi_create_array", 3, FakeHost::Throw::BadAlloc, "out of memory"},
    {"BadAllocMakingAHeaderKey", "napi_create_string_utf8", 2, FakeHost::Throw::BadAlloc,
     "out of memory"},
    {"OtherExceptionPlacingARow", "napi_set_element", 1, FakeHost::Throw::Other,
     "unexpected internal error"},
    {"UnallocatableStringLength", "napi_get_value_string_utf8", 1, SIZE_MAX / 2, "out of memory",
     true},
    // The largest length leaves no room for the NUL: the size must not wrap
    // to a tiny buffer that the terminator then misses.
    {"LengthWithNoRoomForTheNul", "napi_get_value_string_utf8", 1, SIZE_MAX, "out of memory"},
};

// A failing case is named by its name, not its bytes.
void PrintTo(const Failure& failure, std::ostream* out) { *out << failure.name; }

class OutOfMemoryTest : public HostTest, public testing::WithParamInterface<Failure> {};

// The index into calls() of the nth call of `function`.
std::size_t index_of(const std::vector<std::string>& calls, const std::string& function,
                     std::size_t nth) {
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (calls[i] == function && --nth == 0) return i;
  return calls.size();
}

TEST_P(OutOfMemoryTest, EndsTheCallAsAnError) {
  const Failure& failure = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  if (failure.fails_an_allocation)
    GTEST_SKIP() << "AddressSanitizer reports a huge allocation instead of failing it";
#endif
  const TempFile file("a,b\n1,2\n");
  if (const auto* what = std::get_if<FakeHost::Throw>(&failure.cause)) {
    host.throw_from(failure.function, failure.nth, *what);
  } else {
    host.report_length(std::get<std::size_t>(failure.cause));
  }
  const std::size_t descriptors = open_descriptor_count();
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_EQ(outcome.message, failure.message);
  EXPECT_EQ(open_descriptor_count(), descriptors);
  // Nothing of the call runs on: its scopes close and the error is thrown.
  std::vector<std::string> after = host.call_names();
  const std::size_t failed = index_of(after, failure.function, failure.nth);
  ASSERT_LT(failed, after.size());
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(failed) + 1);
  while (!after.empty() && after.front() == "napi_close_handle_scope") after.erase(after.begin());
  EXPECT_EQ(after, (std::vector<std::string>{"napi_create_string_utf8", "napi_create_string_utf8",
                                             "napi_create_error", "napi_throw"}));

  // The next call works.
  host.clear_log();
  const Outcome next = host.call_parse({host.make_string(file.path())});
  ASSERT_TRUE(next.returned());
  using Named = std::vector<std::vector<std::pair<std::string, std::string>>>;
  EXPECT_EQ(host.named_rows(next.value), (Named{{{"a", "1"}, {"b", "2"}}}));
}

INSTANTIATE_TEST_SUITE_P(, OutOfMemoryTest, testing::ValuesIn(kFailures),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace fake
