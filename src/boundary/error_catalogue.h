// Every error that the add-on raises itself, with its code and when. Host
// refusals are not here: check_status passes on the host's own status with
// an empty message. A call's failure is thrown as an Error whose `code` is
// the status name and whose `message` is the reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "boundary/status.h"

namespace dsv::errors {

// InvalidArg: the path holds a NUL, which would open another file than the one named.
inline CallError path_has_nul() {
  return {StatusCode::InvalidArg, "path contains a NUL character"};
}

// InvalidArg: a path or separator string ends inside a UTF-8 sequence.
inline CallError incomplete_utf8(std::size_t valid_up_to) {
  return {StatusCode::InvalidArg,
          "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to)};
}

// InvalidArg: a path or separator string holds an ill-formed UTF-8 sequence.
inline CallError invalid_utf8(unsigned error_len, std::size_t valid_up_to) {
  return {StatusCode::InvalidArg, "invalid utf-8 sequence of " + std::to_string(error_len) +
                                      " bytes from index " + std::to_string(valid_up_to)};
}

// InvalidArg: the options, "seperator" or "header" is not of the kind named.
inline CallError wrong_kind(std::string_view expected, std::string_view found) {
  std::string reason = "expect ";
  reason += expected;
  reason += ", got: ";
  reason += found;
  return {StatusCode::InvalidArg, std::move(reason)};
}

// InvalidArg: a row source was asked for a batch of no rows, a part of a
// row, or more rows than an array holds.
inline CallError bad_batch_size() {
  return {StatusCode::InvalidArg, "batch size must be a whole number from 1 to 4294967295"};
}

// GenericFailure, raised as an internal failure: "seperator" is the empty string.
inline constexpr const char* kEmptySeparator = "Seperator should be a single char.";

// GenericFailure: opening or reading the file failed; `text` is the system's
// description, then " (os error N)".
inline CallError os_failure(std::string text) {
  return {StatusCode::GenericFailure, std::move(text)};
}

// GenericFailure: a line of the file is not well-formed UTF-8.
inline CallError stream_not_utf8() {
  return {StatusCode::GenericFailure, "stream did not contain valid UTF-8"};
}

// InvalidArg: "quote" is not one ASCII character other than NUL, CR, LF and
// the separator.
inline CallError bad_quote() {
  return {StatusCode::InvalidArg,
          "quote should be one ASCII character other than NUL, CR, LF and the separator"};
}

// GenericFailure: a closing quote is followed by something other than the
// separator or a line end; `offset` is that byte's, from the file's start.
inline CallError text_after_quote(std::uint64_t line, std::uint64_t offset) {
  return {StatusCode::GenericFailure, "unexpected text after a closing quote at line " +
                                          std::to_string(line) + ", byte offset " +
                                          std::to_string(offset)};
}

// GenericFailure: the file ends inside a quoted field opened at `line`.
inline CallError unclosed_quote(std::uint64_t line) {
  return {StatusCode::GenericFailure, "quoted field opened at line " + std::to_string(line) +
                                          " is not closed at the end of the file"};
}

// GenericFailure: a field is stored under a header name that holds a NUL.
inline CallError nul_in_header_name(std::size_t position) {
  return {StatusCode::GenericFailure,
          "nul byte found in provided data at position: " + std::to_string(position)};
}

// GenericFailure: a field is stored under a header name the host refused.
inline CallError header_name_too_long(std::uint64_t column, std::size_t length) {
  return {StatusCode::GenericFailure, "header name at column index " + std::to_string(column) +
                                          " is too long (" + std::to_string(length) + " bytes)"};
}

// GenericFailure: a row or column index passed the largest array index;
// `what` is "row" or "column".
inline CallError index_limit_passed(const char* what, std::uint64_t index, std::uint64_t limit) {
  return {StatusCode::GenericFailure, std::string(what) + " index " + std::to_string(index) +
                                          " is past the largest array index " +
                                          std::to_string(limit)};
}

// GenericFailure: memory ran out (also raised as an internal failure when a
// string is too long to copy).
inline constexpr const char* kOutOfMemory = "out of memory";

// GenericFailure: a C++ exception other than the two above reached the callback.
inline constexpr const char* kUnexpected = "unexpected internal error";

// Thrown by the module's registration, with no code: "Error initializing
// module: " and the failed step's status name and reason.
inline constexpr std::string_view kRegistrationFailed = "Error initializing module: ";
// The same when memory ran out; a literal, as making a string could fail again.
inline constexpr const char* kRegistrationOutOfMemory = "Error initializing module: out of memory";

}  // namespace dsv::errors
