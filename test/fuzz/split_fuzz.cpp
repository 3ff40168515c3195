// split_fields, for_each_field (by searching, by a block's marks and by a
// line's own marks) and trim_header_name against a naive splitter that
// compares the separator's whole encoding at every offset.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "parsing/field_splitter.h"
#include "reference_split.h"
#include "split_fields.h"

namespace {

using Field = dsv_fuzz::FieldSpan;
using dsv_fuzz::reference_split;

Field field_of(std::string_view line, std::string_view field) {
  return {static_cast<std::size_t>(field.data() - line.data()), field.size()};
}

void report(std::string_view line, std::string_view separator) {
  dsv_fuzz::print_escaped("line", line);
  dsv_fuzz::print_escaped("separator", separator);
}

void check_split(std::string_view line, const dsv::SeparatorUtf8& separator,
                 const std::vector<Field>& want) {
  const std::vector<std::string_view> got = fake::split_fields(line, separator);
  bool same = got.size() == want.size();
  for (std::size_t i = 0; same && i < got.size(); ++i) same = field_of(line, got[i]) == want[i];
  if (!same) {
    report(line, separator.bytes());
    std::fprintf(stderr, "  got %zu fields, want %zu\n", got.size(), want.size());
    FUZZ_FAIL("split_fields differs from the reference");
  }
}

// A limit stops the split early; an error from the callback ends it at once.
// `split(limit, on_field)` runs one form of for_each_field over `line`.
template <class Split>
void check_for_each(std::string_view line, const std::vector<Field>& want, std::uint64_t limit,
                    std::uint64_t fail_at, const Split& split) {
  std::vector<Field> seen;
  dsv::Status status =
      split(limit, [&](std::string_view field, std::uint64_t column) -> dsv::Status {
        FUZZ_CHECK(column == seen.size());
        seen.push_back(field_of(line, field));
        if (column == fail_at) return dsv::CallError{dsv::StatusCode::Cancelled, "stop"};
        return {};
      });
  const auto reached = static_cast<std::size_t>(std::min<std::uint64_t>(want.size(), limit));
  const bool failed = fail_at < reached;
  const std::size_t expected = failed ? static_cast<std::size_t>(fail_at) + 1 : reached;
  FUZZ_CHECK(static_cast<bool>(status) == !failed);
  if (failed) FUZZ_CHECK(status.error().status == dsv::StatusCode::Cancelled);
  FUZZ_CHECK(seen.size() == expected);
  for (std::size_t i = 0; i < seen.size(); ++i) FUZZ_CHECK(seen[i] == want[i]);
}

void check_trim(std::string_view field) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::size_t boms = 0;
  while (field.substr(boms * kBom.size(), kBom.size()) == kBom) ++boms;
  const std::string_view trimmed = dsv::trim_header_name(field);
  FUZZ_CHECK(trimmed.data() == field.data() + boms * kBom.size());
  FUZZ_CHECK(trimmed.size() == field.size() - boms * kBom.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  dsv_fuzz::InputCursor in(std::string_view(reinterpret_cast<const char*>(data), size));
  const char32_t separator_char = dsv_fuzz::separator_from(in);
  const std::uint8_t limit_byte = in.byte();
  const std::uint8_t fail_byte = in.byte();
  const dsv_fuzz::ExactCopy copy(dsv_fuzz::well_formed_text(in.rest(), separator_char));
  const std::string_view line = copy.view();

  const dsv::SeparatorUtf8 separator(separator_char);
  const std::string encoding = dsv_fuzz::encode_scalar(separator_char);
  if (separator.bytes() != encoding) {
    report(line, encoding);
    FUZZ_FAIL("SeparatorUtf8 encodes the separator wrongly");
  }

  const std::vector<Field> want = reference_split(line, encoding);
  check_split(line, separator, want);
  const std::uint64_t limit = limit_byte < 16 ? limit_byte : dsv::kAllFields;
  const std::uint64_t fail_at = fail_byte < 16 ? fail_byte : UINT64_MAX;
  check_for_each(line, want, limit, fail_at, [&](std::uint64_t max_fields, auto&& on_field) {
    return dsv::for_each_field(line, separator, max_fields, on_field);
  });
  if (const auto byte = separator.single_byte()) {
    // The line inside a block, at an offset that moves it across word
    // boundaries, between bytes that are all the separator: marks outside
    // the line must not count. Without bytes after it, the line ends the
    // block and its last mark word, which must be the last word read.
    const std::size_t offset = (limit_byte * 7u + fail_byte) % 131;
    for (const std::size_t after : {std::size_t{67}, std::size_t{0}}) {
      if (line.empty() && after == 0) continue;  // it would start past the block
      std::string block(offset, static_cast<char>(*byte));
      block.append(line);
      block.append(after, static_cast<char>(*byte));
      dsv::BlockIndex index(block.size(), byte);
      (void)index.index(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
      const std::string_view in_block(block.data() + offset, line.size());
      check_for_each(in_block, want, limit, fail_at,
                     [&](std::uint64_t max_fields, auto&& on_field) {
                       return dsv::for_each_field(in_block, index.marks(offset), separator,
                                                  max_fields, on_field);
                     });
    }
    // The line in no block, as one gathered over several, with marks of
    // its own in exactly as many words as it needs.
    std::vector<std::uint64_t> marks(dsv::mark_words(line.size()));
    dsv::mark_byte(reinterpret_cast<const std::uint8_t*>(line.data()), line.size(), *byte,
                   marks.data());
    check_for_each(line, want, limit, fail_at, [&](std::uint64_t max_fields, auto&& on_field) {
      return dsv::for_each_field(line, dsv::ByteMarks{marks.data(), 0}, separator, max_fields,
                                 on_field);
    });
  }
  for (const Field& field : want) check_trim(line.substr(field.offset, field.length));
  return 0;
}
