// QuotedRecords over LineReader on an in-memory file with random read sizes
// and buffers down to one byte, against the byte-at-a-time model of
// quoted_model.h.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_file.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "parsing/quoted_records.h"
#include "quoted_model.h"

namespace {

// Drains the reader up to its end or first error and gathers the outcome in the model's own type,
// so that the two sides compare with ==.
dsv_fuzz::QuotedModel reader_records(fake::MemoryFile& file, std::size_t buffer_size,
                                     const dsv::SeparatorUtf8& separator, char quote) {
  dsv_fuzz::QuotedModel got;
  auto reader = dsv::LineReader::open("fuzz-input", file.ops(), buffer_size,
                                      separator.single_byte(), static_cast<std::uint8_t>(quote));
  FUZZ_CHECK(reader);
  dsv::QuotedRecords records(quote, separator);
  for (;;) {
    // The second argument is true until a record has been stored, which matches the model's
    // condition for skipping byte order marks.
    auto record = records.next(reader.value(), got.records.empty());
    if (!record) {
      FUZZ_CHECK(record.error().status == dsv::StatusCode::GenericFailure);
      got.error = record.error().reason;
      return got;
    }
    // No error and no record means the end of the file.
    if (!record.value()) return got;
    const dsv::Record& r = *record.value();
    std::vector<std::string> fields;
    // A record comes in one of two forms. A plain one is a line still holding its separators,
    // split here with the marks it carries; otherwise the fields lie joined in one text, with the
    // end of each in ends.
    if (r.plain != nullptr) {
      (void)dsv::for_each_field(r.plain->text, r.plain->separators, separator, dsv::kAllFields,
                                [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                  fields.emplace_back(field);
                                  return {};
                                });
    } else {
      std::size_t start = 0;
      // Text "abcd" with ends 2, 2, 4 gives "ab", "" and "cd".
      for (const std::size_t end : *r.ends) {
        fields.emplace_back(r.text.substr(start, end - start));
        start = end;
      }
    }
    got.records.push_back(std::move(fields));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t kBufferSizes[] = {1, 2, 3, 5, 7, 16, 64, 8192};
  // The last one takes three bytes in UTF-8, so separators longer than a byte are tried too.
  static constexpr char32_t kSeparators[] = {U',', U';', U'\t', U'\u20AC'};
  static constexpr char kQuotes[] = {'"', '\'', '|', 'x'};
  dsv_fuzz::InputCursor in(std::string_view(reinterpret_cast<const char*>(data), size));
  // The low three bits pick the buffer size, the next two the separator, the next two the quote,
  // and the top bit turns the palette off. 0x2B gives index 3, a buffer of 5 bytes, then ';' and a
  // single quote, with the palette on.
  const std::uint8_t settings = in.byte();
  const std::size_t buffer_size = kBufferSizes[settings % std::size(kBufferSizes)];
  const dsv::SeparatorUtf8 separator(kSeparators[(settings >> 3) % std::size(kSeparators)]);
  const char quote = kQuotes[(settings >> 5) % std::size(kQuotes)];
  fake::MemoryFile file;
  // Adding one keeps the state from being 0, which would turn random read lengths off in
  // MemoryFile.
  file.random = (std::uint32_t{in.byte()} << 8 | in.byte()) + 1;
  // Bytes from 0x80 become the characters that matter, so that short inputs reach them.
  const std::string palette[8] = {std::string(1, quote),
                                  std::string(separator.bytes()),
                                  "\n",
                                  "\r\n",
                                  "\r",
                                  "\xEF\xBB\xBF",
                                  "\xC3\xA9",
                                  "a"};
  const bool mapped = (settings & 0x80) == 0;
  for (const char c : in.rest()) {
    const auto byte = static_cast<std::uint8_t>(c);
    // With the palette on, 0x81 is 129, and 129 % 8 is 1, so it becomes the separator; lower bytes
    // stay as they are.
    file.content += mapped && byte >= 0x80 ? palette[byte % 8] : std::string(1, c);
  }

  const dsv_fuzz::QuotedModel want =
      dsv_fuzz::QuotedModelWalk(file.content, separator.bytes(), quote).run();
  const dsv_fuzz::QuotedModel got = reader_records(file, buffer_size, separator, quote);
  // Errors are compared by their whole text, so the line numbers and byte offsets in them must
  // agree as well.
  if (got.error != want.error || got.records != want.records) {
    dsv_fuzz::print_escaped("content", file.content);
    dsv_fuzz::print_escaped("got error", got.error.value_or("(none)"));
    dsv_fuzz::print_escaped("want error", want.error.value_or("(none)"));
    std::fprintf(stderr, "  records: got %zu, want %zu\n", got.records.size(), want.records.size());
    FUZZ_FAIL("the quoted records differ from the model");
  }
  return 0;
}
