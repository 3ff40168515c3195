#include "parsing/row_source.h"

#include <utility>

#include "boundary/host_status.h"
#include "parsing/row_builder.h"

namespace dsv {

Result<std::unique_ptr<RowSource>> RowSource::open(const char* path, const ParseOptions& options) {
  DSV_TRY_ASSIGN(RowWalker walker, RowWalker::open(path, options));
  return std::unique_ptr<RowSource>(new RowSource(std::move(walker)));
}

Result<napi_value> RowSource::next(napi_env env, std::uint32_t count) {
  if (pending_) {
    CallError error = std::move(*pending_);
    pending_.reset();
    return error;
  }
  napi_value batch = nullptr;
  DSV_TRY(check_status(napi_create_array(env, &batch)));
  if (!walker_) return batch;

  keys_.begin_call();
  const std::uint64_t first = walker_->next_row_index();
  RowBuilder builder(env, batch, walker_->options(), keys_, first);
  Status walked = walker_->walk_some(builder, count);
  if (walked) walked = keys_.hold(env);
  if (!walked)
    return fail(env, batch, walker_->next_row_index() - first, std::move(walked).error());
  if (walker_->finished()) walker_.reset();
  return batch;
}

// The caller's own exception (a setter, a `length` column's RangeError) is
// already on its way and takes the batch with it; any other error waits for
// the next batch when this one has rows.
Result<napi_value> RowSource::fail(napi_env env, napi_value batch, std::uint64_t rows,
                                   CallError error) {
  walker_.reset();
  bool thrown = false;
  if (napi_is_exception_pending(env, &thrown) != napi_ok || thrown || rows == 0) return error;
  pending_ = std::move(error);
  return batch;
}

}  // namespace dsv
