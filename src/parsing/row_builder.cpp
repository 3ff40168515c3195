#include "parsing/row_builder.h"

#include "boundary/host_status.h"

namespace dsv {

Result<napi_value> RowBuilder::make_string(std::string_view bytes) {
  napi_value string = nullptr;
  DSV_TRY(check_status(napi_create_string_utf8(env_, bytes.data(), bytes.size(), &string)));
  return string;
}

Status RowBuilder::begin_row(Row& row) {
  DSV_TRY(row.scope.open(env_));
  return check_status(napi_create_array(env_, &row.array));
}

Status RowBuilder::add_indexed_field(Row& row, std::uint32_t column, std::string_view field) {
  DSV_TRY_ASSIGN(const napi_value string, make_string(field));
  return check_status(napi_set_element(env_, row.array, column, string));
}

Status RowBuilder::add_named_field(Row& row, std::uint64_t column, std::string_view field) {
  DSV_TRY_ASSIGN(const napi_value string, make_string(field));
  DSV_TRY_ASSIGN(const napi_value key, header_keys_.key(column));
  return check_status(napi_set_property(env_, row.array, key, string));
}

Status RowBuilder::place_row(Row& row, std::uint32_t index) {
  DSV_TRY(check_status(napi_set_element(env_, result_array_, index, row.array)));
  return row.scope.close();
}

}  // namespace dsv
