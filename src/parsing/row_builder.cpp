/*
 * Makes the host values for rows. A row passes through begin_row, one add call per field and
 * place_row; if an error cuts it short, its scope is closed by the destructor. Object rows collect
 * their fields in fields_, which place_row defines together.
 */
#include "parsing/row_builder.h"

#include "boundary/host_status.h"

namespace dsv {

Result<napi_value> RowBuilder::make_string(std::string_view bytes) {
  napi_value string = nullptr;
  DSV_TRY(check_status(napi_create_string_utf8(env_, bytes.data(), bytes.size(), &string)));
  return string;
}

Status RowBuilder::begin_row(Row& row) {
  if (row_scopes_) DSV_TRY(row.scope.open(env_));
  if (object_rows_) {
    // fields_ is shared between rows, and handles left from an earlier row may have died with its
    // scope.
    fields_.clear();
    return check_status(napi_create_object(env_, &row.value));
  }
  return check_status(napi_create_array(env_, &row.value));
}

Status RowBuilder::add_indexed_field(Row& row, std::uint32_t column, std::string_view field) {
  DSV_TRY_ASSIGN(const napi_value string, make_string(field));
  return check_status(napi_set_element(env_, row.value, column, string));
}

// Defined, not assigned, on an object row: `__proto__` and a name that an
// inherited setter would catch are own properties like any other.
Status RowBuilder::add_named_field(Row& row, std::uint64_t column, std::string_view field) {
  DSV_TRY_ASSIGN(const napi_value string, make_string(field));
  DSV_TRY_ASSIGN(const napi_value key, keys_->key(column));
  if (object_rows_) {
    fields_.push_back(
        {nullptr, key, nullptr, nullptr, nullptr, string, napi_default_jsproperty, nullptr});
    return {};
  }
  return check_status(napi_set_property(env_, row.value, key, string));
}

Status RowBuilder::place_row(Row& row, std::uint32_t index) {
  if (object_rows_ && !fields_.empty())
    DSV_TRY(check_status(napi_define_properties(env_, row.value, fields_.size(), fields_.data())));
  // The index counts rows of the whole file, but a batch has its own array: with first_index_ 100,
  // row 103 becomes element 3.
  DSV_TRY(check_status(napi_set_element(env_, result_array_, index - first_index_, row.value)));
  return row_scopes_ ? row.scope.close() : Status{};
}

}  // namespace dsv
