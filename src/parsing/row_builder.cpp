#include "parsing/row_builder.h"

#include <string>
#include <string_view>

#include "parsing/handle_scope.h"

namespace dsv {
namespace {

Result<napi_value> make_string(napi_env env, std::string_view bytes) {
  napi_value string = nullptr;
  DSV_TRY(check_status(napi_create_string_utf8(env, bytes.data(), bytes.size(), &string)));
  return string;
}

CallError index_limit_passed(const char* what, std::uint64_t index, std::uint64_t limit) {
  return CallError{StatusCode::GenericFailure,
                   std::string(what) + " index " + std::to_string(index) +
                       " is past the largest array index " + std::to_string(limit)};
}

}  // namespace

RowBuilder::RowBuilder(napi_env env, napi_value result_array, const ParseOptions& options,
                       IndexLimits limits)
    : env_(env),
      result_array_(result_array),
      header_mode_(options.header_mode),
      separator_(options.separator),
      limits_(limits) {}

Status RowBuilder::build_rows(LineReader& reader) {
  for (;;) {
    auto outcome = reader.next_line();
    if (outcome && !outcome.value()) return {};
    const std::uint64_t n = line_index_++;

    DSV_TRY_ASSIGN(RowScope scope, RowScope::open(env_));
    // The row is made before the outcome is looked at, so a refused row
    // takes precedence over a read failure of the same line.
    napi_value row = nullptr;
    DSV_TRY(check_status(napi_create_array(env_, &row)));
    if (!outcome) return std::move(outcome).error();
    const Line& line = *outcome.value();

    if (!header_mode_) {
      DSV_TRY(fill_indexed_row(line, row));
    } else if (n == 0) {
      // The keys must outlive every row's scope, so they are made in the
      // call's scope, once the header's row scope is closed.
      DSV_TRY(scope.close());
      header_keys_.make(env_, line, separator_);
      continue;  // the header's row is never placed
    } else {
      DSV_TRY(fill_named_row(line, row));
    }
    DSV_TRY(place_row(n, row));
    DSV_TRY(scope.close());
  }
}

// Fields past the last header name cost nothing: the split stops there.
Status RowBuilder::fill_named_row(const Line& line, napi_value row) {
  return for_each_field(line.text, line.separators, separator_, header_keys_.size(),
                        [&](std::string_view field, std::uint64_t column) -> Status {
                          DSV_TRY_ASSIGN(const napi_value string, make_string(env_, field));
                          DSV_TRY_ASSIGN(const napi_value key, header_keys_.key(column));
                          return check_status(napi_set_property(env_, row, key, string));
                        });
}

Status RowBuilder::fill_indexed_row(const Line& line, napi_value row) {
  return for_each_field(
      line.text, line.separators, separator_, kAllFields,
      [&](std::string_view field, std::uint64_t column) -> Status {
        if (column > limits_.max_column_index)
          return Status{index_limit_passed("column", column, limits_.max_column_index)};
        DSV_TRY_ASSIGN(const napi_value string, make_string(env_, field));
        return check_status(
            napi_set_element(env_, row, static_cast<std::uint32_t>(column), string));
      });
}

Status RowBuilder::place_row(std::uint64_t line_index, napi_value row) {
  const std::uint64_t index = header_mode_ ? line_index - 1 : line_index;
  if (index > limits_.max_row_index) return index_limit_passed("row", index, limits_.max_row_index);
  return check_status(
      napi_set_element(env_, result_array_, static_cast<std::uint32_t>(index), row));
}

}  // namespace dsv
