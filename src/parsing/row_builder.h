// The host's side of the rows: a sink of RowWalker that makes each row an
// array of strings, as elements or (header mode) as named properties, or
// with the "objects" option a plain object whose own properties are the
// named fields, and places it in the result array.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "boundary/status.h"
#include "parsing/header_keys.h"
#include "parsing/parse_options.h"
#include "parsing/row_scope.h"
#include "parsing/row_walker.h"

namespace dsv {

class RowBuilder {
 public:
  // A row's handles live in a scope of its own, closed once it is placed.
  struct Row {
    RowScope scope;
    napi_value value = nullptr;
  };

  // For one call of parse: the keys are this call's, and every row has a
  // scope of its own.
  RowBuilder(napi_env env, napi_value result_array, const ParseOptions& options = {}) noexcept
      : env_(env),
        result_array_(result_array),
        keys_(&own_keys_),
        object_rows_(options.object_rows && options.header_mode) {}

  // For one batch of a row source: rows from `first_index` on, with keys
  // held between calls. Its rows have no scopes of their own, since a key
  // fetched again inside one would die with it; the batch is bounded.
  RowBuilder(napi_env env, napi_value result_array, const ParseOptions& options, HeaderKeys& keys,
             std::uint64_t first_index) noexcept
      : env_(env),
        result_array_(result_array),
        keys_(&keys),
        first_index_(static_cast<std::uint32_t>(first_index)),
        row_scopes_(false),
        object_rows_(options.object_rows && options.header_mode) {}

  // Stores one row per data line of the walk in the result array.
  [[nodiscard]] Status build_rows(RowWalker& walker) { return walker.walk(*this); }

  [[nodiscard]] Status begin_row(Row& row);
  [[nodiscard]] Status add_indexed_field(Row& row, std::uint32_t column, std::string_view field);
  [[nodiscard]] Status add_named_field(Row& row, std::uint64_t column, std::string_view field);
  [[nodiscard]] Status place_row(Row& row, std::uint32_t index);
  [[nodiscard]] Status drop_header_row(Row& row) {
    fields_.clear();
    return row_scopes_ ? row.scope.close() : Status{};
  }
  // The keys must outlive every row's scope, so they are made in the call's
  // scope, after the header's row scope is closed.
  void add_header_name(std::string_view name) { keys_->add(env_, name); }

 private:
  [[nodiscard]] Result<napi_value> make_string(std::string_view bytes);

  napi_env env_;
  napi_value result_array_;
  HeaderKeys own_keys_;
  HeaderKeys* keys_;
  std::uint32_t first_index_ = 0;
  bool row_scopes_ = true;
  bool object_rows_;
  // An object row's fields, defined at once when the row is placed.
  std::vector<napi_property_descriptor> fields_;
};
static_assert(RowSink<RowBuilder>);

}  // namespace dsv
