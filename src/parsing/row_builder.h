// Turns the lines of a file into rows of the result array.
#pragma once

#include <node_api.h>

#include <cstdint>

#include "boundary/status.h"
#include "parsing/field_splitter.h"
#include "parsing/header_keys.h"
#include "parsing/line_reader.h"
#include "parsing/parse_options.h"

namespace dsv {

// The largest index a JavaScript array element can have (2^32 - 2).
inline constexpr std::uint64_t kMaxElementIndex = 0xFFFFFFFEull;

// Rows or fields past these indices fail the call instead of wrapping around
// the host's 32-bit index. Tests lower them.
struct IndexLimits {
  std::uint64_t max_row_index = kMaxElementIndex;
  std::uint64_t max_column_index = kMaxElementIndex;
};

class RowBuilder {
 public:
  RowBuilder(napi_env env, napi_value result_array, const ParseOptions& options,
             IndexLimits limits = {});

  // Reads lines until the end of input or the first CallError.
  [[nodiscard]] Status build_rows(LineReader& reader);

 private:
  [[nodiscard]] Status fill_named_row(const Line& line, napi_value row);
  [[nodiscard]] Status fill_indexed_row(const Line& line, napi_value row);
  [[nodiscard]] Status place_row(std::uint64_t line_index, napi_value row);

  napi_env env_;
  napi_value result_array_;
  bool header_mode_;
  SeparatorUtf8 separator_;
  IndexLimits limits_;
  std::uint64_t line_index_ = 0;
  HeaderKeys header_keys_;
};

}  // namespace dsv
