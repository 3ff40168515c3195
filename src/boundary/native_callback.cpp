// The callback edge, in call order: fetch the arguments, run the call's
// steps, and turn a CallError, or any C++ exception, into a thrown Error.
// An internal failure arrives as a CallError like the others.
#include "boundary/native_callback.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "boundary/call_guard.h"
#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/text_fetch.h"
#include "parsing/options_reader.h"
#include "parsing/row_builder.h"

namespace dsv {
namespace {

// What the native callback fetched for one call of `parse`.
struct CallFrame {
  napi_env env = nullptr;
  napi_value args[2] = {nullptr, nullptr};
  std::size_t arg_count = 0;  // the number the caller really passed
};

// The body of one call, in its fixed order: fetch the path, read the
// options, create the result array, check the path, open the file, build
// the rows.
Result<napi_value> run_parse(const CallFrame& frame) {
  DSV_TRY_ASSIGN(const FetchedText path_bytes, fetch_text(frame.env, frame.args[0]));
  DSV_TRY_ASSIGN(
      const ParseOptions options,
      read_options(frame.env, frame.arg_count < 2 ? std::nullopt : std::optional(frame.args[1])));

  napi_value result = nullptr;
  DSV_TRY(check_status(napi_create_array(frame.env, &result)));

  DSV_TRY_ASSIGN(const std::string_view path, validated_path(path_bytes));
  DSV_TRY_ASSIGN(RowWalker walker, RowWalker::open(path.data(), options));
  RowBuilder builder(frame.env, result, options);
  DSV_TRY(builder.build_rows(walker));
  return result;
}

}  // namespace

// Nothing can be reported back from here, so no status is examined. When a
// getter of the caller's threw, its exception is still pending and
// napi_throw refuses to replace it: that refusal is what lets the caller's
// own exception reach it intact.
void throw_call_error(napi_env env, const CallError& error) noexcept {
  const std::string_view code = status_name(error.status);
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error_value = nullptr;
  napi_create_string_utf8(env, code.data(), code.size(), &code_value);
  napi_create_string_utf8(env, error.reason.data(), error.reason.size(), &message_value);
  napi_create_error(env, code_value, message_value, &error_value);
  napi_throw(env, error_value);
}

napi_value parse_callback(napi_env env, napi_callback_info info) noexcept {
  CallFrame frame;
  frame.env = env;
  std::size_t count = 2;
  // The status is not examined: on failure the slots stay null and the
  // path fetch reports whatever the host says about them.
  napi_get_cb_info(env, info, &count, frame.args, nullptr, nullptr);
  frame.arg_count = count;

  auto outcome = guarded([&frame] { return run_parse(frame); });
  if (outcome) return outcome.value();
  throw_call_error(env, outcome.error());
  return nullptr;
}

}  // namespace dsv
