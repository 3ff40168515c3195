/*
 * Turns status codes and call errors into text. The names reach JavaScript as the `code` of thrown
 * errors, so renaming one changes what callers can test for.
 */
#include "boundary/status.h"

namespace dsv {

// The views point at string literals, so they stay valid for the whole program and callers may
// keep them.
std::string_view status_name(StatusCode code) noexcept {
  // With no default label, compilers can warn when a new enumerator has no case here.
  switch (code) {
    case StatusCode::Ok: return "Ok";
    case StatusCode::InvalidArg: return "InvalidArg";
    case StatusCode::ObjectExpected: return "ObjectExpected";
    case StatusCode::StringExpected: return "StringExpected";
    case StatusCode::NameExpected: return "NameExpected";
    case StatusCode::FunctionExpected: return "FunctionExpected";
    case StatusCode::NumberExpected: return "NumberExpected";
    case StatusCode::BooleanExpected: return "BooleanExpected";
    case StatusCode::ArrayExpected: return "ArrayExpected";
    case StatusCode::GenericFailure: return "GenericFailure";
    case StatusCode::PendingException: return "PendingException";
    case StatusCode::Cancelled: return "Cancelled";
    case StatusCode::EscapeCalledTwice: return "EscapeCalledTwice";
    case StatusCode::HandleScopeMismatch: return "HandleScopeMismatch";
    case StatusCode::CallbackScopeMismatch: return "CallbackScopeMismatch";
    case StatusCode::QueueFull: return "QueueFull";
    case StatusCode::Closing: return "Closing";
    case StatusCode::BigintExpected: return "BigintExpected";
    case StatusCode::DateExpected: return "DateExpected";
    case StatusCode::ArrayBufferExpected: return "ArrayBufferExpected";
    case StatusCode::DetachableArraybufferExpected: return "DetachableArraybufferExpected";
    case StatusCode::WouldDeadlock: return "WouldDeadlock";
    case StatusCode::Unknown: return "Unknown";
  }
  // Reached by a number cast to StatusCode that no enumerator has, such as 22.
  return "Unknown";
}

std::string display_form(const CallError& error) {
  std::string text(status_name(error.status));
  // InvalidArg with reason "bad path" gives "InvalidArg, bad path"; an empty reason gives
  // "InvalidArg" with no trailing comma.
  if (!error.reason.empty()) {
    text += ", ";
    text += error.reason;
  }
  return text;
}

}  // namespace dsv
