/*
 * Turns the JavaScript options object into a ParseOptions, starting from the defaults and
 * replacing a field when its key is present. For each key the order is presence, fetch, kind
 * check, conversion, and every step reports through a Status or Result, so the first failure
 * leaves read_options at once. The separator has to be settled before the quote is read, because a
 * quote equal to it is refused.
 */
#include "parsing/options_reader.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"
#include "boundary/internal_failure.h"
#include "boundary/text_fetch.h"

namespace dsv {
namespace {

// A value's kind as napi_typeof reports it; its names appear only in
// "expect X, got: Y".
using ValueKind = napi_valuetype;

std::string_view kind_name(ValueKind type) noexcept {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";  // BigInt and anything newer
  }
}

// Fails with wrong_kind when the kinds differ.
Status check_kind(napi_env env, napi_value value, ValueKind expected) {
  ValueKind found = napi_undefined;
  DSV_TRY(check_status(napi_typeof(env, value, &found)));
  if (found == expected) return {};
  return errors::wrong_kind(kind_name(expected), kind_name(found));
}

// The scalar value of the first character of well-formed, non-empty UTF-8.
char32_t first_character(std::string_view text) noexcept {
  // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
  // break the comparisons and shifts below.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return lead;
  // Two bytes: five bits of the lead, then six of the next. For U+00E9 the bytes C3 A9 give (0x03
  // << 6) | 0x29 = 0xE9.
  if (lead < 0xE0) return (char32_t{lead & 0x1Fu} << 6) | (byte(1) & 0x3Fu);
  if (lead < 0xF0)
    return (char32_t{lead & 0x0Fu} << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  // Four bytes: F0 9F 98 80 gives 0x1F << 12 | 0x18 << 6 = 0x1F600.
  return (char32_t{lead & 0x07u} << 18) | ((byte(1) & 0x3Fu) << 12) | ((byte(2) & 0x3Fu) << 6) |
         (byte(3) & 0x3Fu);
}

// Presence as the `in` operator sees it: inherited keys count.
Result<bool> has_key(napi_env env, napi_value object, const char* key) {
  bool present = false;
  DSV_TRY(check_status(napi_has_named_property(env, object, key, &present)));
  return present;
}

Result<napi_value> get_key(napi_env env, napi_value object, const char* key) {
  napi_value value = nullptr;
  // A getter on the object runs here; if it throws, the status is a failure and reading stops.
  DSV_TRY(check_status(napi_get_named_property(env, object, key, &value)));
  return value;
}

Result<char32_t> read_separator(napi_env env, napi_value value) {
  DSV_TRY(check_kind(env, value, napi_string));
  DSV_TRY_ASSIGN(const FetchedText fetched, fetch_text(env, value));
  DSV_TRY_ASSIGN(const std::string_view text, validated_text(fetched));
  // first_character reads byte 0 without a check, so empty text must leave here.
  if (text.empty()) return InternalFailure::raise(errors::kEmptySeparator);
  // Later characters are ignored: "ab" separates at "a".
  return first_character(text);
}

// There is no truthiness: 1 or "true" fails the kind check instead of being converted.
Result<bool> read_flag(napi_env env, napi_value value) {
  DSV_TRY(check_kind(env, value, napi_boolean));
  bool flag = false;
  DSV_TRY(check_status(napi_get_value_bool(env, value, &flag)));
  return flag;
}

// A boolean key, left as it is when absent.
Status read_flag_key(napi_env env, napi_value object, const char* key, bool& flag) {
  // Only absence keeps the default. A key that is present but undefined goes on to read_flag and
  // fails there as the wrong kind.
  DSV_TRY_ASSIGN(const bool present, has_key(env, object, key));
  if (!present) return {};
  DSV_TRY_ASSIGN(const napi_value value, get_key(env, object, key));
  DSV_TRY_ASSIGN(flag, read_flag(env, value));
  return {};
}

// One ASCII character, and none that would make a field's end ambiguous.
Result<char> read_quote(napi_env env, napi_value value, char32_t separator) {
  DSV_TRY(check_kind(env, value, napi_string));
  DSV_TRY_ASSIGN(const FetchedText fetched, fetch_text(env, value));
  DSV_TRY_ASSIGN(const std::string_view text, validated_text(fetched));
  // The size is in bytes, so "é", two bytes in UTF-8, is refused along with empty and longer
  // strings.
  if (text.size() != 1) return errors::bad_quote();
  const char quote = text[0];
  // CR and LF already end lines, and a quote equal to the separator would give one byte two
  // meanings: with the default separator, "," is refused.
  if (quote == '\r' || quote == '\n' || static_cast<unsigned char>(quote) >= 0x80 ||
      static_cast<char32_t>(quote) == separator)
    return errors::bad_quote();
  return quote;
}

}  // namespace

Result<ParseOptions> read_options(napi_env env, std::optional<napi_value> argument) {
  ParseOptions options;
  if (!argument) return options;

  const napi_value object = *argument;
  // Null has a kind of its own and fails here, while an array counts as an object and passes.
  DSV_TRY(check_kind(env, object, napi_object));

  DSV_TRY_ASSIGN(const bool has_separator, has_key(env, object, "seperator"));
  if (has_separator) {
    DSV_TRY_ASSIGN(const napi_value value, get_key(env, object, "seperator"));
    DSV_TRY_ASSIGN(options.separator, read_separator(env, value));
  }

  DSV_TRY(read_flag_key(env, object, "header", options.header_mode));
  DSV_TRY(read_flag_key(env, object, "objects", options.object_rows));

  DSV_TRY_ASSIGN(const bool has_quote, has_key(env, object, "quote"));
  if (has_quote) {
    DSV_TRY_ASSIGN(const napi_value value, get_key(env, object, "quote"));
    DSV_TRY_ASSIGN(options.quote, read_quote(env, value, options.separator));
  }
  return options;
}

}  // namespace dsv
