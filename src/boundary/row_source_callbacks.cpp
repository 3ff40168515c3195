// The callbacks of a row source: open, then next, columns and close on the
// object it returns, which owns the source and frees it when collected.
#include "boundary/row_source_callbacks.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "boundary/call_guard.h"
#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/native_callback.h"
#include "boundary/text_fetch.h"
#include "parsing/options_reader.h"
#include "parsing/row_source.h"

namespace dsv {
namespace {

// The arguments and receiver of one call.
struct SourceFrame {
  napi_env env = nullptr;
  napi_value args[2] = {nullptr, nullptr};
  std::size_t arg_count = 0;
  napi_value receiver = nullptr;
};

SourceFrame fetch_frame(napi_env env, napi_callback_info info) noexcept {
  SourceFrame frame;
  frame.env = env;
  std::size_t count = 2;
  // As in parse: on failure the slots stay null, and the first use reports it.
  napi_get_cb_info(env, info, &count, frame.args, &frame.receiver, nullptr);
  frame.arg_count = count;
  return frame;
}

// Runs `body` through the guard and throws its error.
template <class Body>
napi_value answer(napi_env env, Body&& body) noexcept {
  auto outcome = guarded(std::forward<Body>(body));
  if (outcome) return outcome.value();
  throw_call_error(env, outcome.error());
  return nullptr;
}

Result<RowSource*> source_of(const SourceFrame& frame) {
  void* held = nullptr;
  DSV_TRY(check_status(napi_unwrap(frame.env, frame.receiver, &held)));
  return static_cast<RowSource*>(held);
}

// A whole number of rows that an array can hold.
Result<std::uint32_t> batch_size(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  DSV_TRY(check_status(napi_typeof(env, value, &type)));
  if (type != napi_number) return errors::bad_batch_size();
  double count = 0;
  DSV_TRY(check_status(napi_get_value_double(env, value, &count)));
  if (!(count >= 1 && count <= 4294967295.0) || std::trunc(count) != count)
    return errors::bad_batch_size();
  return static_cast<std::uint32_t>(count);
}

napi_value next_callback(napi_env env, napi_callback_info info) noexcept {
  const SourceFrame frame = fetch_frame(env, info);
  RowSource* walking = nullptr;
  auto outcome = guarded([&]() -> Result<napi_value> {
    DSV_TRY_ASSIGN(RowSource* const source, source_of(frame));
    DSV_TRY_ASSIGN(const std::uint32_t count, batch_size(env, frame.args[0]));
    walking = source;
    auto batch = source->next(env, count);
    walking = nullptr;
    return batch;
  });
  if (outcome) return outcome.value();
  // Past a C++ exception the walker's place is unknown: nothing more is read.
  if (walking != nullptr) walking->close();
  throw_call_error(env, outcome.error());
  return nullptr;
}

napi_value columns_callback(napi_env env, napi_callback_info info) noexcept {
  const SourceFrame frame = fetch_frame(env, info);
  return answer(env, [&]() -> Result<napi_value> {
    DSV_TRY_ASSIGN(RowSource* const source, source_of(frame));
    return source->columns(env);
  });
}

napi_value close_callback(napi_env env, napi_callback_info info) noexcept {
  const SourceFrame frame = fetch_frame(env, info);
  return answer(env, [&]() -> Result<napi_value> {
    DSV_TRY_ASSIGN(RowSource* const source, source_of(frame));
    source->close();
    napi_value undefined = nullptr;
    DSV_TRY(check_status(napi_get_undefined(env, &undefined)));
    return undefined;
  });
}

// When the thread's host goes away (a worker ended or terminated): not every
// host finalizes its objects then (Deno does not), so the file is closed here.
void close_at_teardown(void* data) { static_cast<RowSource*>(data)->close(); }

// Runs when the object is collected, and in Node.js and Bun at teardown too.
void finalize_source(napi_env env, void* data, void*) {
  auto* source = static_cast<RowSource*>(data);
  (void)napi_remove_env_cleanup_hook(env, close_at_teardown, source);
  source->release(env);
  delete source;
}

// The methods live on each source object; opening costs their three calls.
Result<napi_value> wrap(napi_env env, std::unique_ptr<RowSource> source) {
  napi_value object = nullptr;
  DSV_TRY(check_status(napi_create_object(env, &object)));
  const napi_property_descriptor methods[] = {
      {"next", nullptr, next_callback, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"columns", nullptr, columns_callback, nullptr, nullptr, nullptr, napi_default, nullptr},
      {"close", nullptr, close_callback, nullptr, nullptr, nullptr, napi_default, nullptr},
  };
  DSV_TRY(check_status(
      napi_define_properties(env, object, sizeof methods / sizeof methods[0], methods)));
  DSV_TRY(check_status(napi_wrap(env, object, source.get(), finalize_source, nullptr, nullptr)));
  RowSource* const held = source.release();
  DSV_TRY(check_status(napi_add_env_cleanup_hook(env, close_at_teardown, held)));
  return object;
}

// In parse's order: fetch the path, read the options, check the path, open.
Result<napi_value> run_open(const SourceFrame& frame) {
  DSV_TRY_ASSIGN(const FetchedText path_bytes, fetch_text(frame.env, frame.args[0]));
  DSV_TRY_ASSIGN(
      const ParseOptions options,
      read_options(frame.env, frame.arg_count < 2 ? std::nullopt : std::optional(frame.args[1])));
  DSV_TRY_ASSIGN(const std::string_view path, validated_path(path_bytes));
  DSV_TRY_ASSIGN(std::unique_ptr<RowSource> source, RowSource::open(path.data(), options));
  return wrap(frame.env, std::move(source));
}

}  // namespace

napi_value open_rows_callback(napi_env env, napi_callback_info info) noexcept {
  const SourceFrame frame = fetch_frame(env, info);
  return answer(env, [&] { return run_open(frame); });
}

}  // namespace dsv
