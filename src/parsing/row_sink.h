// What the row walker asks of a sink, for each line in order:
//   begin_row            before the line's outcome is looked at
//   then, for the header line: drop_header_row, then add_header_name once
//   per name; for any other line: add_indexed_field (rows mode) or
//   add_named_field (header mode) for each field kept, then place_row.
// Row is made afresh for each line; its destructor is where a sink undoes
// a row that an error cut short.
#pragma once

#include <concepts>
#include <cstdint>
#include <string_view>

#include "boundary/status.h"

namespace dsv {

template <class Sink>
concept RowSink = std::default_initializable<typename Sink::Row> &&
    requires(Sink& sink, typename Sink::Row& row, std::uint32_t index, std::uint64_t column,
             std::string_view text) {
  { sink.begin_row(row) } -> std::same_as<Status>;
  // The field at element `index` of the row.
  { sink.add_indexed_field(row, index, text) } -> std::same_as<Status>;
  // The field under the header name of `column`.
  { sink.add_named_field(row, column, text) } -> std::same_as<Status>;
  // The row, at element `index` of the result.
  { sink.place_row(row, index) } -> std::same_as<Status>;
  { sink.drop_header_row(row) } -> std::same_as<Status>;
  { sink.add_header_name(text) } -> std::same_as<void>;
};

}  // namespace dsv
