// C++ exceptions from deep inside a call never reach the host: they end the
// call with a thrown JavaScript error, release what the call held, and leave
// the add-on usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_support.h"

namespace fake {
namespace {

class OutOfMemoryTest : public HostTest {
 protected:
  // A good call after the failed one: the add-on is still usable.
  void expect_next_call_works(const TempFile& file) {
    host.clear_log();
    const Outcome next = host.call_parse({host.make_string(file.path())});
    ASSERT_TRUE(next.returned());
    EXPECT_EQ(host.named_rows(next.value).size(), 1u);
  }
};

TEST_F(OutOfMemoryTest, ExceptionsFromTheHostBecomeErrors) {
  struct Case {
    const char* function;
    std::size_t nth;
    FakeHost::Throw what;
    const char* message;
  };
  const TempFile file("a,b\n1,2\n");
  for (const Case c : {
           Case{"napi_get_value_string_utf8", 1, FakeHost::Throw::BadAlloc, "out of memory"},
           Case{"napi_create_array", 3, FakeHost::Throw::BadAlloc, "out of memory"},
           Case{"napi_create_string_utf8", 2, FakeHost::Throw::BadAlloc, "out of memory"},
           Case{"napi_set_element", 1, FakeHost::Throw::Other, "unexpected internal error"},
       }) {
    SCOPED_TRACE(std::string(c.function) + " #" + std::to_string(c.nth));
    host.clear_log();
    host.throw_from(c.function, c.nth, c.what);
    const std::size_t descriptors = open_descriptor_count();
    const Outcome outcome = host.call_parse({host.make_string(file.path())});

    ASSERT_TRUE(outcome.threw());
    EXPECT_EQ(outcome.code, "GenericFailure");
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    expect_next_call_works(file);
  }
}

// The host reports a length no buffer can hold: the allocation itself fails.
TEST_F(OutOfMemoryTest, UnallocatableStringLength) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reports a huge allocation instead of failing it";
#else
  const TempFile file("a,b\n1,2\n");
  host.report_length(SIZE_MAX / 2);
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_EQ(outcome.message, "out of memory");
  expect_next_call_works(file);
#endif
}

// The largest length leaves no room for the NUL: the size must not wrap to
// a tiny buffer that the terminator then misses.
TEST_F(OutOfMemoryTest, LengthWithNoRoomForTheNul) {
  const TempFile file("a,b\n1,2\n");
  host.report_length(SIZE_MAX);
  const Outcome outcome = host.call_parse({host.make_string(file.path())});

  ASSERT_TRUE(outcome.threw());
  EXPECT_EQ(outcome.code, "GenericFailure");
  EXPECT_EQ(outcome.message, "out of memory");
  expect_next_call_works(file);
}

}  // namespace
}  // namespace fake
