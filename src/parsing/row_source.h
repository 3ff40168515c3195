// A file's rows handed out in batches: holds the open file, the walker's
// place and the header's keys between host calls. It ends at the end of the
// file or with the error that parse would have thrown, which comes after
// every row before the failing line has been handed out.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "boundary/status.h"
#include "parsing/header_keys.h"
#include "parsing/parse_options.h"
#include "parsing/row_walker.h"

namespace dsv {

class RowSource {
 public:
  [[nodiscard]] static Result<std::unique_ptr<RowSource>> open(const char* path,
                                                               const ParseOptions& options);

  // An array of up to `count` rows; an empty one once the rows are over.
  [[nodiscard]] Result<napi_value> next(napi_env env, std::uint32_t count);
  // The header's names (null for a name that gives no key), or undefined
  // before the header is read and without header mode.
  [[nodiscard]] Result<napi_value> columns(napi_env env) const { return keys_.names(env); }
  // Closes the file; later batches are empty. A pending error is dropped.
  void close() noexcept {
    walker_.reset();
    pending_.reset();
  }
  // Before the source is deleted, with the host still there.
  void release(napi_env env) noexcept { keys_.release(env); }

 private:
  explicit RowSource(RowWalker walker) : walker_(std::move(walker)) {}

  // What ends a batch that failed after `rows` rows.
  [[nodiscard]] Result<napi_value> fail(napi_env env, napi_value batch, std::uint64_t rows,
                                        CallError error);

  std::optional<RowWalker> walker_;
  HeaderKeys keys_;
  std::optional<CallError> pending_;  // thrown by the next batch
};

}  // namespace dsv
