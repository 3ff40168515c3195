#include "boundary/native_callback.h"

#include <exception>
#include <new>

#include "boundary/internal_failure.h"
#include "boundary/run_parse.h"
#include "boundary/throw_call_error.h"

namespace dsv {
namespace {

Result<napi_value> guarded_run_parse(const CallFrame& frame) noexcept {
  try {
    return run_parse(frame);
  } catch (const InternalFailure& failure) {
    return CallError{StatusCode::GenericFailure, failure.text()};
  } catch (const std::bad_alloc&) {
    return CallError{StatusCode::GenericFailure, "out of memory"};
  } catch (...) {
    return CallError{StatusCode::GenericFailure, "unexpected internal error"};
  }
}

}  // namespace

napi_value parse_callback(napi_env env, napi_callback_info info) noexcept {
  CallFrame frame;
  frame.env = env;
  std::size_t count = 2;
  // The status is not examined: on failure the slots stay null and the
  // path fetch reports whatever the host says about them.
  napi_get_cb_info(env, info, &count, frame.args, &frame.receiver, nullptr);
  frame.arg_count = count;

  auto outcome = guarded_run_parse(frame);
  if (outcome) return outcome.value();
  throw_call_error(env, outcome.error());
  return nullptr;
}

}  // namespace dsv
