// The host's side of the rows: a sink of RowWalker that makes each row an
// array of strings, as elements or (header mode) as named properties, and
// places it in the result array.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

#include "boundary/status.h"
#include "parsing/header_keys.h"
#include "parsing/row_scope.h"
#include "parsing/row_walker.h"

namespace dsv {

class RowBuilder {
 public:
  // A row's handles live in a scope of its own, closed once it is placed.
  struct Row {
    RowScope scope;
    napi_value array = nullptr;
  };

  RowBuilder(napi_env env, napi_value result_array) noexcept
      : env_(env), result_array_(result_array) {}

  // Stores one row per data line of the walk in the result array.
  [[nodiscard]] Status build_rows(RowWalker& walker) { return walker.walk(*this); }

  [[nodiscard]] Status begin_row(Row& row);
  [[nodiscard]] Status add_indexed_field(Row& row, std::uint32_t column, std::string_view field);
  [[nodiscard]] Status add_named_field(Row& row, std::uint64_t column, std::string_view field);
  [[nodiscard]] Status place_row(Row& row, std::uint32_t index);
  [[nodiscard]] Status drop_header_row(Row& row) { return row.scope.close(); }
  // The keys must outlive every row's scope, so they are made in the call's
  // scope, after the header's row scope is closed.
  void add_header_name(std::string_view name) { header_keys_.add(env_, name); }

 private:
  [[nodiscard]] Result<napi_value> make_string(std::string_view bytes);

  napi_env env_;
  napi_value result_array_;
  HeaderKeys header_keys_;
};
static_assert(RowSink<RowBuilder>);

}  // namespace dsv
