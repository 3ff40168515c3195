// The records of a file with quoted fields, worked out from the whole
// content one byte at a time: a quoted field ends at a quote that is not
// doubled, its line ends are data, a quote elsewhere is a byte; the first
// error ends the records.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_model.h"

namespace dsv_fuzz {

// Records completed before an error stay beside it, while the record in which it arose is dropped,
// so a comparison covers both how far the parse got and why it stopped.
struct QuotedModel {
  std::vector<std::vector<std::string>> records;
  std::optional<std::string> error;
};

// The walk keeps views of the content and the separator, so both must outlive it. run() moves the
// model out, so one walk serves one run.
class QuotedModelWalk {
 public:
  QuotedModelWalk(std::string_view content, std::string_view separator, char quote)
      : content_(content), lines_(dsv_fuzz::model_lines(content)), sep_(separator), quote_(quote) {}

  QuotedModel run() {
    for (line_ = 0; line_ < lines_.size() && !model_.error;) {
      std::vector<std::string> record;
      if (record_of(record)) model_.records.push_back(std::move(record));
    }
    return std::move(model_);
  }

 private:
  std::string_view text() const { return lines_[line_].text; }
  // A line starts where the one before it ends, line end included.
  std::size_t start() const { return line_ == 0 ? 0 : lines_[line_ - 1].end; }
  bool fail(std::string reason) {
    model_.error = std::move(reason);
    return false;
  }

  // One record from line_ on; line_ ends past its last line.
  bool record_of(std::vector<std::string>& record) {
    if (!lines_[line_].valid) return fail("stream did not contain valid UTF-8");
    std::size_t at = 0;
    // Byte order marks at the start of the file are skipped only when a quote follows them. Marks
    // before "a" in quotes give the field a; marks before a bare a stay in the field as data.
    if (model_.records.empty() && line_ == 0) {
      std::size_t marks = 0;
      while (text().substr(marks).starts_with("\xEF\xBB\xBF")) marks += 3;
      if (marks < text().size() && text()[marks] == quote_) at = marks;
    }
    for (;;) {
      std::string field;
      if (at < text().size() && text()[at] == quote_) {
        const std::size_t opened = line_ + 1;
        for (++at;;) {
          if (at == text().size()) {
            const std::size_t end = lines_[line_].end;
            const bool has_feed = end > 0 && content_[end - 1] == '\n';
            // The field can go on only past a line feed with another line after it. The error
            // names the line of the opening quote, not the last one read.
            if (!has_feed || line_ + 1 == lines_.size())
              return fail("quoted field opened at line " + std::to_string(opened) +
                          " is not closed at the end of the file");
            // text() leaves out the line end, so its bytes are taken from the content: a line
            // starting at 10 with 2 bytes of text and end 14 adds the two bytes from offset 12.
            field += content_.substr(start() + text().size(), end - start() - text().size());
            ++line_;
            if (!lines_[line_].valid) return fail("stream did not contain valid UTF-8");
            at = 0;
          } else if (text()[at] != quote_) {
            field += text()[at++];
          } else if (at + 1 < text().size() && text()[at + 1] == quote_) {
            field += quote_;
            at += 2;
          } else {
            ++at;
            break;
          }
        }
        record.push_back(field);
        if (at == text().size()) break;
        if (!text().substr(at).starts_with(sep_))
          return fail("unexpected text after a closing quote at line " + std::to_string(line_ + 1) +
                      ", byte offset " + std::to_string(start() + at));
        at += sep_.size();
        continue;
      }
      while (at < text().size() && !text().substr(at).starts_with(sep_)) field += text()[at++];
      record.push_back(field);
      if (at == text().size()) break;
      // After a separator another field always follows: "a," leaves at equal to the text's size,
      // and the next round adds an empty field before the record ends.
      at += sep_.size();
    }
    ++line_;
    return true;
  }

  std::string_view content_;
  std::vector<dsv_fuzz::ModelLine> lines_;
  std::string_view sep_;
  char quote_;
  std::size_t line_ = 0;
  QuotedModel model_;
};

}  // namespace dsv_fuzz
