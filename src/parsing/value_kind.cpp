/*
 * Maps the type napi_typeof reports to a ValueKind and compares it with the kind a caller
 * requires, giving an empty Status or an error that names both.
 */
#include "parsing/value_kind.h"

#include <string>

namespace dsv {
namespace {

ValueKind kind_of(napi_valuetype type) noexcept {
  switch (type) {
    case napi_undefined: return ValueKind::Undefined;
    case napi_null: return ValueKind::Null;
    case napi_boolean: return ValueKind::Boolean;
    case napi_number: return ValueKind::Number;
    case napi_string: return ValueKind::String;
    case napi_symbol: return ValueKind::Symbol;
    case napi_object: return ValueKind::Object;
    case napi_function: return ValueKind::Function;
    case napi_external: return ValueKind::External;
    // A BigInt passed where a Number is expected ends up here and is reported as "expect Number,
    // got: Unknown".
    default: return ValueKind::Unknown;
  }
}

}  // namespace

std::string_view kind_name(ValueKind kind) noexcept {
  switch (kind) {
    case ValueKind::Undefined: return "Undefined";
    case ValueKind::Null: return "Null";
    case ValueKind::Boolean: return "Boolean";
    case ValueKind::Number: return "Number";
    case ValueKind::String: return "String";
    case ValueKind::Symbol: return "Symbol";
    case ValueKind::Object: return "Object";
    case ValueKind::Function: return "Function";
    case ValueKind::External: return "External";
    case ValueKind::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumerators; with no default above, compilers can warn
  // about an enumerator that has no case.
  return "Unknown";
}

Status check_kind(napi_env env, napi_value value, ValueKind expected) {
  napi_valuetype type = napi_undefined;
  DSV_TRY(check_status(napi_typeof(env, value, &type)));
  const ValueKind found = kind_of(type);
  // Null is a kind of its own, so null fails a check for Object, while an array passes it. The
  // message is built only after a mismatch.
  if (found == expected) return {};
  std::string reason = "expect ";
  reason += kind_name(expected);
  reason += ", got: ";
  reason += kind_name(found);
  return CallError{StatusCode::InvalidArg, std::move(reason)};
}

}  // namespace dsv
