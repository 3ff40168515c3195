// A host handle scope for one row, so the handles of finished rows are
// released as the call goes on instead of piling up until it returns.
#pragma once

#include <node_api.h>

#include <utility>

#include "boundary/host_status.h"

namespace dsv {

class RowScope {
 public:
  RowScope() = default;
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;

  // Error paths close it here; the first error is the one reported.
  ~RowScope() {
    if (scope_ != nullptr) (void)napi_close_handle_scope(env_, scope_);
  }

  // A scope the host did not open is never closed.
  [[nodiscard]] Status open(napi_env env) {
    napi_handle_scope scope = nullptr;
    DSV_TRY(check_status(napi_open_handle_scope(env, &scope)));
    env_ = env;
    scope_ = scope;
    return {};
  }

  [[nodiscard]] Status close() {
    return check_status(napi_close_handle_scope(env_, std::exchange(scope_, nullptr)));
  }

 private:
  napi_env env_ = nullptr;
  napi_handle_scope scope_ = nullptr;
};

}  // namespace dsv
