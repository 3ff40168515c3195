/*
 * Carries one call from JavaScript arguments to a filled array. The first step that fails ends the
 * call, and its CallError goes back in place of the array.
 */
#include "boundary/run_parse.h"

#include <cstring>
#include <string_view>

#include "boundary/text_fetch.h"
#include "parsing/field_splitter.h"
#include "parsing/line_reader.h"
#include "parsing/parse_options.h"
#include "parsing/row_builder.h"

namespace dsv {
namespace {

// A NUL would cut the path short and open another file than the one named.
Result<std::string_view> validated_path(const FetchedText& fetched) {
  // Searches only the bytes the host wrote, so the terminator after them does not count: "ab"
  // passes with written = 2, while "a", NUL, "b" has written = 3 and fails.
  if (std::memchr(fetched.bytes.get(), '\0', fetched.written) != nullptr)
    return CallError{StatusCode::InvalidArg, "path contains a NUL character"};
  return validated_text(fetched);
}

}  // namespace

Result<napi_value> run_parse(const CallFrame& frame) {
  DSV_TRY_ASSIGN(const FetchedText path_bytes, fetch_text(frame.env, frame.args[0]));
  DSV_TRY_ASSIGN(const ParseOptions options, read_options(frame));

  napi_value result = nullptr;
  DSV_TRY(check_status(napi_create_array(frame.env, &result)));

  DSV_TRY_ASSIGN(const std::string_view path, validated_path(path_bytes));
  // The path goes on without its length: its view ends at the NUL inside `path_bytes`, which must
  // outlive this call.
  DSV_TRY_ASSIGN(LineReader reader,
                 LineReader::open(path.data(), posix_file_ops(), LineReader::kDefaultBufferSize,
                                  SeparatorUtf8(options.separator).single_byte()));
  RowBuilder builder(frame.env, result, options);
  DSV_TRY(builder.build_rows(reader));
  return result;
}

}  // namespace dsv
