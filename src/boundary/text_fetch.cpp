#include "boundary/text_fetch.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/internal_failure.h"
#include "boundary/utf8_validation.h"

namespace dsv {

Result<FetchedText> fetch_text(napi_env env, napi_value value) {
  std::size_t length = 0;
  DSV_TRY(check_status(napi_get_value_string_utf8(env, value, nullptr, 0, &length)));

  // No buffer holds the largest length and a NUL after it; the size would
  // wrap to zero and the terminator land outside the buffer.
  if (length == SIZE_MAX) return InternalFailure::raise(errors::kOutOfMemory);

  FetchedText fetched;
  fetched.size = length + 1;
  fetched.bytes.reset(new char[fetched.size]);
  fetched.bytes[length] = '\0';  // a terminator even if the host writes less
  DSV_TRY(check_status(
      napi_get_value_string_utf8(env, value, fetched.bytes.get(), fetched.size, &fetched.written)));
  return fetched;
}

Result<std::string_view> validated_text(const FetchedText& fetched) {
  const char* start = fetched.bytes.get();
  const void* nul = std::memchr(start, '\0', fetched.size);
  const std::string_view text(start, static_cast<const char*>(nul) - start);
  const Utf8Report report =
      check_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  switch (report.verdict) {
    case Utf8Verdict::Valid: return text;
    case Utf8Verdict::Incomplete: return errors::incomplete_utf8(report.valid_up_to);
    case Utf8Verdict::Invalid: break;
  }
  return errors::invalid_utf8(report.error_len, report.valid_up_to);
}

}  // namespace dsv

namespace dsv {

Result<std::string_view> validated_path(const FetchedText& fetched) {
  if (std::memchr(fetched.bytes.get(), '\0', fetched.written) != nullptr)
    return errors::path_has_nul();
  return validated_text(fetched);
}

}  // namespace dsv
