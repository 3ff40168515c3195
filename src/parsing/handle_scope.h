// A host handle scope for one row, so the handles of finished rows are
// released as the call goes on instead of piling up until it returns.
#pragma once

#include <node_api.h>

#include <utility>

#include "boundary/status.h"

namespace dsv {

class RowScope {
 public:
  [[nodiscard]] static Result<RowScope> open(napi_env env) {
    napi_handle_scope scope = nullptr;
    DSV_TRY(check_status(napi_open_handle_scope(env, &scope)));
    return RowScope(env, scope);
  }

  RowScope(RowScope&& other) noexcept
      : env_(other.env_), scope_(std::exchange(other.scope_, nullptr)) {}
  RowScope& operator=(RowScope&&) = delete;

  // Error paths close it here; the first error is the one reported.
  ~RowScope() {
    if (scope_ != nullptr) (void)napi_close_handle_scope(env_, scope_);
  }

  [[nodiscard]] Status close() {
    return check_status(napi_close_handle_scope(env_, std::exchange(scope_, nullptr)));
  }

 private:
  RowScope(napi_env env, napi_handle_scope scope) noexcept : env_(env), scope_(scope) {}

  napi_env env_;
  napi_handle_scope scope_;
};

}  // namespace dsv
