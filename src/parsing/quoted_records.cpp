/*
 * Joins lines into records where a quoted field runs over a line end. A line without a quote byte
 * is handed on as it is; otherwise unquote walks the fields, and quoted_field may take further
 * lines from the same reader. Every line goes through take_line, which keeps the line number and
 * offsets that errors report.
 */
#include "parsing/quoted_records.h"

#include <bit>

#include "boundary/error_catalogue.h"

namespace dsv {

std::size_t next_marked(ByteMarks marks, std::size_t from, std::size_t size) noexcept {
  // This also keeps end - 1 below from wrapping when both size and first_bit are 0.
  if (from >= size) return std::string_view::npos;
  const std::size_t end = marks.first_bit + size;
  const std::size_t last_word = (end - 1) / 64;
  std::size_t word = (marks.first_bit + from) / 64;
  // Byte i has bit first_bit + i. With first_bit 60 and from 2, bits below 62 are masked off; a
  // mark at bit 68 is then found in word 1 and returned as 8.
  std::uint64_t bits = marks.words[word] & (~0ull << ((marks.first_bit + from) % 64));
  while (bits == 0) {
    if (word == last_word) return std::string_view::npos;
    bits = marks.words[++word];
  }
  const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
  // The last word can hold marks beyond this text, so a hit at or past end counts as none.
  return at < end ? at - marks.first_bit : std::string_view::npos;
}

Result<std::optional<Line>> QuotedRecords::take_line(LineReader& reader) {
  auto line = reader.next_line();
  if (line && line.value()) {
    ++line_number_;
    line_start_ = next_start_;
    next_start_ += line.value()->text.size() + line.value()->end_length;
  }
  return line;
}

Result<std::optional<Record>> QuotedRecords::next(LineReader& reader, bool first) {
  DSV_TRY_ASSIGN(const std::optional<Line> line, take_line(reader));
  if (!line) return std::optional<Record>{};
  // Kept in a member because a plain Record points to it after the return.
  line_ = *line;
  if (next_marked(line_.quotes, 0, line_.text.size()) == std::string_view::npos)
    return std::optional<Record>{Record{&line_, {}, nullptr}};
  DSV_TRY(unquote(reader, first));
  return std::optional<Record>{Record{nullptr, text_, &ends_}};
}

std::size_t QuotedRecords::next_separator(const Line& line, std::size_t from) const noexcept {
  if (line.separators.words != nullptr) return next_marked(line.separators, from, line.text.size());
  return from <= line.text.size() ? separator_.find(line.text, from) : std::string_view::npos;
}

Status QuotedRecords::unquote(LineReader& reader, bool first) {
  text_.clear();
  ends_.clear();
  Line line = line_;
  std::size_t at = 0;
  if (first) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t marks = 0;
    while (line.text.substr(marks).starts_with(kByteOrderMark)) marks += kByteOrderMark.size();
    // Without a quote after them, at stays 0 and the marks remain in the field.
    if (marks < line.text.size() && line.text[marks] == quote_) at = marks;
  }
  const std::string_view separator = separator_.bytes();
  for (;;) {
    if (at < line.text.size() && line.text[at] == quote_) {
      DSV_TRY(quoted_field(reader, line, at));
      ends_.push_back(text_.size());
      if (at == line.text.size()) return {};
      if (!line.text.substr(at).starts_with(separator))
        return errors::text_after_quote(line_number_, line_start_ + at);
    } else {
      // A separator that ends the line leaves at equal to the size, which adds a last empty field:
      // "a"; with separator ; gives ends 1 and 1.
      const std::size_t found = next_separator(line, at);
      const std::size_t end = found == std::string_view::npos ? line.text.size() : found;
      text_.append(line.text, at, end - at);
      ends_.push_back(text_.size());
      if (found == std::string_view::npos) return {};
      at = found;
    }
    at += separator.size();
  }
}

Status QuotedRecords::quoted_field(LineReader& reader, Line& line, std::size_t& at) {
  // take_line moves line_number_ on, so the opening line is saved for the error.
  const std::uint64_t opened = line_number_;
  ++at;
  for (;;) {
    const std::size_t quote = next_marked(line.quotes, at, line.text.size());
    if (quote == std::string_view::npos) {
      // The line end is data: it stays as the file has it.
      text_.append(line.text, at);
      if (line.end_length == 0) return errors::unclosed_quote(opened);
      text_.append(line.end_length == 2 ? "\r\n" : "\n");
      DSV_TRY_ASSIGN(const std::optional<Line> next, take_line(reader));
      if (!next) return errors::unclosed_quote(opened);
      line = *next;
      at = 0;
      continue;
    }
    text_.append(line.text, at, quote - at);
    at = quote + 1;
    // For "a""b" the quote at 2 is followed by one at 3, so one quote is kept and the search
    // resumes at 4; the quote at 5 closes the field, giving a"b.
    if (at < line.text.size() && line.text[at] == quote_) {
      text_.push_back(quote_);
      ++at;
      continue;
    }
    return {};
  }
}

}  // namespace dsv
