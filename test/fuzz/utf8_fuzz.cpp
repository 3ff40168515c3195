// check_utf8 and validated_text against the reference decoder: the same
// verdict, valid_up_to and error_len, and the message built from them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "boundary/text_fetch.h"
#include "boundary/utf8_validation.h"
#include "fuzz_check.h"
#include "utf8_reference.h"

namespace {

std::string expected_message(const dsv::Utf8Report& report) {
  if (report.verdict == dsv::Utf8Verdict::Incomplete)
    return "incomplete utf-8 byte sequence from index " + std::to_string(report.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(report.error_len) + " bytes from index " +
         std::to_string(report.valid_up_to);
}

// Checks the bytes from `offset` on. They lie at the end of an exact-size
// copy of the input, so a read past the end is a sanitizer finding, and an
// offset that is not a multiple of 8 tests a validator that reads words.
void check_validator(std::string_view input, std::size_t offset) {
  const auto copy = std::make_unique<std::uint8_t[]>(input.size());
  std::memcpy(copy.get(), input.data(), input.size());
  const std::uint8_t* bytes = copy.get() + offset;
  const std::size_t length = input.size() - offset;
  const dsv::Utf8Report got = dsv::check_utf8(bytes, length);
  const dsv::Utf8Report want = dsv_fuzz::reference_check_utf8(input.substr(offset));
  if (got.verdict != want.verdict || got.valid_up_to != want.valid_up_to ||
      got.error_len != want.error_len) {
    dsv_fuzz::print_escaped("input", input.substr(offset));
    std::fprintf(stderr, "  got verdict %d at %zu len %d, want verdict %d at %zu len %d\n",
                 static_cast<int>(got.verdict), got.valid_up_to, got.error_len,
                 static_cast<int>(want.verdict), want.valid_up_to, want.error_len);
    FUZZ_FAIL("check_utf8 differs from the reference");
  }
  FUZZ_CHECK(dsv::is_valid_utf8(bytes, length) == (want.verdict == dsv::Utf8Verdict::Valid));
}

// The host's copy ends with a NUL; the text is what comes before the first one.
void check_validated_text(std::string_view input) {
  dsv::FetchedText fetched;
  fetched.size = input.size() + 1;
  fetched.written = input.size();
  fetched.bytes = std::make_unique<char[]>(fetched.size);
  std::memcpy(fetched.bytes.get(), input.data(), input.size());
  fetched.bytes[input.size()] = '\0';

  const std::string_view before_nul = input.substr(0, input.find('\0'));
  const dsv::Utf8Report want = dsv_fuzz::reference_check_utf8(before_nul);
  auto got = dsv::validated_text(fetched);
  if (want.verdict == dsv::Utf8Verdict::Valid) {
    FUZZ_CHECK(got);
    FUZZ_CHECK(got.value().data() == fetched.bytes.get());
    FUZZ_CHECK(got.value() == before_nul);
    return;
  }
  FUZZ_CHECK(!got);
  if (got.error().status != dsv::StatusCode::InvalidArg ||
      got.error().reason != expected_message(want)) {
    dsv_fuzz::print_escaped("input", input);
    dsv_fuzz::print_escaped("got", got.error().reason);
    dsv_fuzz::print_escaped("want", expected_message(want));
    FUZZ_FAIL("validated_text gives another error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_validator(input, 0);
  if (size > 1) check_validator(input, 1 + data[0] % std::min<std::size_t>(size - 1, 15));
  check_validated_text(input);
  return 0;
}
