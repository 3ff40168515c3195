// The records of a file with quoted fields. A field that begins with the
// quote byte ends at the next quote that is not doubled ("" is one quote in
// it), and the separator, CR and LF inside it are data, so a record may run
// over several lines; a quote elsewhere is an ordinary byte. Built on a
// LineReader's lines, so UTF-8 is checked line by line as without quoting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/status.h"
#include "parsing/block_index.h"
#include "parsing/field_splitter.h"
#include "parsing/line_reader.h"

namespace dsv {

// Offset of the first marked byte at or after `from` in a text of `size`
// bytes whose marks these are, or npos.
std::size_t next_marked(ByteMarks marks, std::size_t from, std::size_t size) noexcept;

// A line that holds no quote byte is split as without quoting (`plain`);
// any other record is unquoted into one text, its fields ending at `ends`.
struct Record {
  const Line* plain = nullptr;
  std::string_view text;
  const std::vector<std::size_t>* ends = nullptr;
};

class QuotedRecords {
 public:
  QuotedRecords(char quote, const SeparatorUtf8& separator) noexcept
      : quote_(quote), separator_(separator) {}

  // A record (valid until the next call), nullopt at the end of input, or a
  // CallError. `first`: the file's first record, where byte order marks
  // before an opening quote are passed over, as they are no field's text.
  [[nodiscard]] Result<std::optional<Record>> next(LineReader& reader, bool first);

 private:
  [[nodiscard]] Result<std::optional<Line>> take_line(LineReader& reader);
  // Unquotes the record that begins with line_ into text_ and ends_.
  [[nodiscard]] Status unquote(LineReader& reader, bool first);
  // The rest of a quoted field from `at`, over as many lines as it runs;
  // `line` and `at` end just past its closing quote.
  [[nodiscard]] Status quoted_field(LineReader& reader, Line& line, std::size_t& at);
  std::size_t next_separator(const Line& line, std::size_t from) const noexcept;

  char quote_;
  SeparatorUtf8 separator_;
  std::uint64_t line_number_ = 0;  // of the line taken last, from 1
  std::uint64_t line_start_ = 0;   // its first byte's offset in the file
  std::uint64_t next_start_ = 0;   // the next line's
  Line line_;
  std::string text_;  // keeps its capacity from record to record
  std::vector<std::size_t> ends_;
};

}  // namespace dsv
