// The row rules, free of the host: the first line names the columns in
// header mode (each name without its leading U+FEFF), later lines stop at
// the last named column, and each placed row gets the next array index.
// A sink turns the rows into whatever it keeps; the walker calls it in a
// fixed order, which the host's calls follow.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "boundary/error_catalogue.h"
#include "boundary/status.h"
#include "parsing/field_splitter.h"
#include "parsing/file_ops.h"
#include "parsing/line_reader.h"
#include "parsing/parse_options.h"
#include "parsing/quoted_records.h"
#include "parsing/row_sink.h"

namespace dsv {

// The largest index a JavaScript array element can have (2^32 - 2).
inline constexpr std::uint64_t kMaxElementIndex = 0xFFFFFFFEull;

// Rows or fields past these indices fail the call instead of wrapping around
// the host's 32-bit index. Tests lower them.
struct IndexLimits {
  std::uint64_t max_row_index = kMaxElementIndex;
  std::uint64_t max_column_index = kMaxElementIndex;
};

class RowWalker {
 public:
  // The one place where the separator takes the reader's form (the byte it
  // marks) and the splitter's (its UTF-8 bytes), so the two always agree.
  [[nodiscard]] static Result<RowWalker> open(const char* path, const ParseOptions& options,
                                              const FileOps& ops = system_file_ops(),
                                              IndexLimits limits = {}) {
    const SeparatorUtf8 encoded(options.separator);
    std::optional<std::uint8_t> quote_byte;
    if (options.quote) quote_byte = static_cast<std::uint8_t>(*options.quote);
    DSV_TRY_ASSIGN(LineReader reader, LineReader::open(path, ops, LineReader::kDefaultBufferSize,
                                                       encoded.single_byte(), quote_byte));
    return RowWalker(std::move(reader), encoded, options, limits);
  }

  // Lines (records, with quoting) until the end of input or the first CallError.
  template <RowSink Sink>
  [[nodiscard]] Status walk(Sink& sink) {
    return walk_some(sink, std::numeric_limits<std::uint64_t>::max());
  }

  // Goes on from where the last walk stopped until `max_rows` more rows are
  // placed, the end of input (then finished()) or the first CallError, after
  // which the walker is not to be walked again.
  template <RowSink Sink>
  [[nodiscard]] Status walk_some(Sink& sink, std::uint64_t max_rows) {
    if (records_)
      return options_.header_mode ? walk_records<true>(sink, max_rows)
                                  : walk_records<false>(sink, max_rows);
    return options_.header_mode ? walk_lines<true>(sink, max_rows)
                                : walk_lines<false>(sink, max_rows);
  }

  bool finished() const noexcept { return finished_; }
  // The index the next placed row gets.
  std::uint64_t next_row_index() const noexcept {
    return options_.header_mode && lines_ > 0 ? lines_ - 1 : lines_;
  }
  const ParseOptions& options() const noexcept { return options_; }

 private:
  RowWalker(LineReader reader, const SeparatorUtf8& separator, const ParseOptions& options,
            IndexLimits limits)
      : reader_(std::move(reader)), separator_(separator), options_(options), limits_(limits) {
    if (options.quote) records_.emplace(*options.quote, separator);
  }

  // One loop per mode, so that a line costs no test of the mode. Each is
  // kept out of line: inlined together into one caller, the records loop
  // cost the default loop about 20 instructions a line.
  template <bool kHeaderMode, RowSink Sink>
  [[gnu::noinline]] Status walk_lines(Sink& sink, std::uint64_t max_rows) {
    return walk_items<kHeaderMode>(sink, max_rows, [this] { return reader_.next_line(); });
  }

  // The same over quoted records.
  template <bool kHeaderMode, RowSink Sink>
  [[gnu::noinline]] Status walk_records(Sink& sink, std::uint64_t max_rows) {
    return walk_items<kHeaderMode>(sink, max_rows,
                                   [this] { return records_->next(reader_, lines_ == 0); });
  }

  template <bool kHeaderMode, RowSink Sink, class Next>
  Status walk_items(Sink& sink, std::uint64_t max_rows, Next next) {
    const std::uint64_t max_row = limits_.max_row_index;
    for (std::uint64_t placed = 0; placed < max_rows; ++lines_) {
      const std::uint64_t n = lines_;
      auto outcome = next();
      const bool end_of_input = outcome && !outcome.value();
      if (end_of_input) {
        finished_ = true;
        return {};
      }
      // The row is begun before the outcome is looked at, so a refused row
      // takes precedence over a read failure of the same line.
      typename Sink::Row row;
      DSV_TRY(sink.begin_row(row));
      if (!outcome) return std::move(outcome).error();
      const auto& line = *outcome.value();

      if constexpr (kHeaderMode) {
        if (n == 0) {
          DSV_TRY(sink.drop_header_row(row));
          header_names(sink, line);
          continue;
        }
        DSV_TRY(named_fields(sink, row, line));
      } else {
        DSV_TRY(indexed_fields(sink, row, line));
      }
      const std::uint64_t index = kHeaderMode ? n - 1 : n;
      if (index > max_row) return errors::index_limit_passed("row", index, max_row);
      DSV_TRY(sink.place_row(row, static_cast<std::uint32_t>(index)));
      ++placed;
    }
    return {};
  }

  // The fields of a quoted record: a line without quotes is split as
  // without quoting, any other record was unquoted into its text.
  template <class OnField>
  Status record_fields(const Record& record, std::uint64_t max_fields, OnField&& on_field) {
    if (record.plain != nullptr)
      return for_each_field(record.plain->text, record.plain->separators, separator_, max_fields,
                            on_field);
    std::size_t start = 0;
    const std::size_t count = record.ends->size();
    for (std::size_t column = 0; column < count && column < max_fields; ++column) {
      const std::size_t end = (*record.ends)[column];
      DSV_TRY(on_field(record.text.substr(start, end - start), column));
      start = end;
    }
    return {};
  }

  template <class Sink, class Row>
  Status indexed_fields(Sink& sink, Row& row, const Line& line) {
    // A local, so that the sink's stores cannot make it be read again.
    const std::uint64_t max_column = limits_.max_column_index;
    return for_each_field(line.text, line.separators, separator_, kAllFields,
                          [&](std::string_view field, std::uint64_t column) -> Status {
                            if (column > max_column)
                              return errors::index_limit_passed("column", column, max_column);
                            return sink.add_indexed_field(row, static_cast<std::uint32_t>(column),
                                                          field);
                          });
  }

  template <class Sink, class Row>
  Status indexed_fields(Sink& sink, Row& row, const Record& record) {
    const std::uint64_t max_column = limits_.max_column_index;
    return record_fields(
        record, kAllFields, [&](std::string_view field, std::uint64_t column) -> Status {
          if (column > max_column) return errors::index_limit_passed("column", column, max_column);
          return sink.add_indexed_field(row, static_cast<std::uint32_t>(column), field);
        });
  }

  // Fields past the last header name cost nothing: the split stops there.
  template <class Sink, class Row>
  Status named_fields(Sink& sink, Row& row, const Line& line) {
    return for_each_field(line.text, line.separators, separator_, names_,
                          [&](std::string_view field, std::uint64_t column) -> Status {
                            return sink.add_named_field(row, column, field);
                          });
  }

  template <class Sink, class Row>
  Status named_fields(Sink& sink, Row& row, const Record& record) {
    return record_fields(record, names_,
                         [&](std::string_view field, std::uint64_t column) -> Status {
                           return sink.add_named_field(row, column, field);
                         });
  }

  template <class Sink, class Item>
  void header_names(Sink& sink, const Item& line) {
    const auto add = [&](std::string_view field, std::uint64_t) -> Status {
      sink.add_header_name(trim_header_name(field));
      ++names_;
      return {};
    };
    if constexpr (std::is_same_v<Item, Record>)
      (void)record_fields(line, kAllFields, add);
    else
      (void)for_each_field(line.text, line.separators, separator_, kAllFields, add);
  }

  LineReader reader_;
  SeparatorUtf8 separator_;
  ParseOptions options_;
  IndexLimits limits_;
  std::optional<QuotedRecords> records_;  // with quoting only
  std::uint64_t names_ = 0;               // the header's fields, in header mode
  std::uint64_t lines_ = 0;               // lines (records, with quoting) taken so far
  bool finished_ = false;
};

}  // namespace dsv
