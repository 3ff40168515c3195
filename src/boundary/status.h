// Status codes, the call error value, and the result of a step. Free of
// the host: the rule that reads a host status is in host_status.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace dsv {

// Values 0..21 mirror the host's status numbers; every other host status maps to Unknown.
enum class StatusCode : std::uint32_t {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  Unknown = 1024,
};

// The name that becomes a thrown error's `code`.
std::string_view status_name(StatusCode code) noexcept;

// What a failed step returns instead of its result. Never has status Ok.
struct CallError {
  StatusCode status;
  std::string reason;  // UTF-8, possibly empty
};

// Status name alone, or "Name, reason" when there is a reason.
std::string display_form(const CallError& error);

// A step's outcome: its value or the CallError that ended it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(CallError error) : state_(std::in_place_index<1>, std::move(error)) {}

  explicit operator bool() const noexcept { return state_.index() == 0; }
  T& value() & noexcept { return *std::get_if<0>(&state_); }
  const T& value() const& noexcept { return *std::get_if<0>(&state_); }
  T&& value() && noexcept { return std::move(*std::get_if<0>(&state_)); }
  CallError& error() & noexcept { return *std::get_if<1>(&state_); }
  const CallError& error() const& noexcept { return *std::get_if<1>(&state_); }
  CallError&& error() && noexcept { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, CallError> state_;
};

// Success costs no string: the error exists only once something failed.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CallError error) : error_(std::move(error)) {}

  explicit operator bool() const noexcept { return !error_.has_value(); }
  CallError& error() & noexcept { return *error_; }
  const CallError& error() const& noexcept { return *error_; }
  CallError&& error() && noexcept { return std::move(*error_); }

 private:
  std::optional<CallError> error_;
};

using Status = Result<void>;

}  // namespace dsv

// Hands a failed step's CallError on to the caller unchanged.
#define DSV_TRY(expr)                                    \
  do {                                                   \
    if (auto dsv_try_result_ = (expr); !dsv_try_result_) \
      return std::move(dsv_try_result_).error();         \
  } while (0)

#define DSV_CONCAT_INNER(a, b) a##b
#define DSV_CONCAT(a, b) DSV_CONCAT_INNER(a, b)

// Binds `lhs` to the value of a Result, or returns its CallError.
#define DSV_TRY_ASSIGN(lhs, expr) DSV_TRY_ASSIGN_IMPL(DSV_CONCAT(dsv_result_, __LINE__), lhs, expr)
#define DSV_TRY_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                        \
  if (!tmp) return std::move(tmp).error();  \
  lhs = std::move(tmp).value()
