// Microbenchmarks of the host-free hot paths: line reading with validation
// (over memory, so the figure is the reader's own), reading and splitting
// from the marks, field splitting by search (what a multi-byte separator
// takes), quoted records and UTF-8 validation, in bytes per second.
// The A/B figures behind its split paths are in the history (git log bench/micro.cpp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "boundary/utf8_validation.h"
#include "fake_file.h"
#include "parsing/field_splitter.h"
#include "parsing/line_reader.h"
#include "parsing/quoted_records.h"

namespace {

// A deterministic delimited text: `lines` lines of `columns` fields of 1 to
// 12 characters drawn from `alphabet` (whole UTF-8 characters).
std::string make_text(std::size_t lines, std::size_t columns, std::string_view separator,
                      bool non_ascii) {
  static const char* const kAscii[] = {"a", "b", "7", "Q", " ", "x", "-", "0", "m", "z"};
  static const char* const kMixed[] = {"a", "é", "7", "€", " ", "日", "-", "😀", "m", "ß"};
  const char* const* alphabet = non_ascii ? kMixed : kAscii;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string text;
  for (std::size_t line = 0; line < lines; ++line) {
    for (std::size_t column = 0; column < columns; ++column) {
      if (column > 0) text.append(separator);
      const auto width = static_cast<std::size_t>(1 + next() % 12);
      for (std::size_t k = 0; k < width; ++k) text.append(alphabet[next() % 10]);
    }
    text.push_back('\n');
  }
  return text;
}

void read_lines(benchmark::State& state, bool non_ascii) {
  fake::MemoryFile file(make_text(20000, 10, ",", non_ascii));
  for (auto _ : state) {
    file.rewind();
    auto reader = dsv::LineReader::open("memory", file.ops());
    std::size_t bytes = 0;
    for (;;) {
      auto line = reader.value().next_line();
      if (!line || !line.value()) break;
      bytes += line.value()->text.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.content.size()));
}

void split_lines(benchmark::State& state, char32_t separator_char, std::string_view separator,
                 bool non_ascii) {
  const std::string text = make_text(20000, 10, separator, non_ascii);
  const dsv::SeparatorUtf8 separator_utf8(separator_char);
  for (auto _ : state) {
    std::size_t fields = 0;
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      (void)dsv::for_each_field(rest.substr(0, end), separator_utf8, dsv::kAllFields,
                                [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                  fields += field.size();
                                  return {};
                                });
      rest.remove_prefix(end + 1);
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// What parse() does to a file short of the host calls: lines read with the
// comma marked in each block, and each line's fields walked from the marks.
// With 100 columns about one line in ten spans two blocks.
void read_and_split(benchmark::State& state, std::size_t columns, bool non_ascii) {
  fake::MemoryFile file(make_text(200000 / columns, columns, ",", non_ascii));
  const dsv::SeparatorUtf8 separator(U',');
  for (auto _ : state) {
    file.rewind();
    auto reader = dsv::LineReader::open("memory", file.ops(), dsv::LineReader::kDefaultBufferSize,
                                        separator.single_byte());
    std::size_t bytes = 0;
    for (;;) {
      auto line = reader.value().next_line();
      if (!line || !line.value()) break;
      (void)dsv::for_each_field(line.value()->text, line.value()->separators, separator,
                                dsv::kAllFields,
                                [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                  bytes += field.size();
                                  return {};
                                });
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.content.size()));
}

// The text of make_text with every fifth field quoted, and of those every
// other one holding a comma, a doubled quote or a line break.
std::string quote_some(const std::string& text) {
  static const char* const kExtras[] = {",x", "\"\"", "\n", "", "", ""};
  std::string quoted;
  std::size_t field = 0;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != ',' && text[at] != '\n') continue;
    const std::string_view value(text.data() + start, at - start);
    if (field % 5 == 0 && !value.empty())
      quoted.append("\"").append(value).append(kExtras[(field / 5) % 6]).append("\"");
    else
      quoted.append(value);
    if (at < text.size()) quoted.push_back(text[at]);
    ++field;
    start = at + 1;
  }
  return quoted;
}

// Records with quoting on, over a text with no quote or with some.
void read_records(benchmark::State& state, bool some_quoted) {
  const std::string plain = make_text(20000, 10, ",", false);
  fake::MemoryFile file(some_quoted ? quote_some(plain) : plain);
  const dsv::SeparatorUtf8 separator(U',');
  for (auto _ : state) {
    file.rewind();
    auto reader = dsv::LineReader::open("memory", file.ops(), dsv::LineReader::kDefaultBufferSize,
                                        separator.single_byte(), '"');
    dsv::QuotedRecords records('"', separator);
    std::size_t bytes = 0;
    for (bool first = true;; first = false) {
      auto record = records.next(reader.value(), first);
      if (!record || !record.value()) break;
      const dsv::Record& got = *record.value();
      if (got.plain != nullptr) {
        (void)dsv::for_each_field(got.plain->text, got.plain->separators, separator,
                                  dsv::kAllFields,
                                  [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                    bytes += field.size();
                                    return {};
                                  });
      } else {
        bytes += got.text.size() + got.ends->size();
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.content.size()));
}

void validate(benchmark::State& state, bool non_ascii) {
  const std::string text = make_text(20000, 10, ",", non_ascii);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (auto _ : state) benchmark::DoNotOptimize(dsv::check_utf8(bytes, text.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(read_lines, ascii, false);
BENCHMARK_CAPTURE(read_lines, non_ascii, true);
BENCHMARK_CAPTURE(read_and_split, comma_ascii, 10, false);
BENCHMARK_CAPTURE(read_and_split, comma_non_ascii, 10, true);
BENCHMARK_CAPTURE(read_and_split, comma_ascii_wide, 100, false);
BENCHMARK_CAPTURE(read_records, no_quote, false);
BENCHMARK_CAPTURE(read_records, fifth_quoted, true);
BENCHMARK_CAPTURE(split_lines, comma_ascii, U',', ",", false);
BENCHMARK_CAPTURE(split_lines, comma_non_ascii, U',', ",", true);
BENCHMARK_CAPTURE(split_lines, euro_ascii, U'\u20AC', "\u20AC", false);
BENCHMARK_CAPTURE(split_lines, euro_non_ascii, U'\u20AC', "\u20AC", true);
BENCHMARK_CAPTURE(validate, ascii, false);
BENCHMARK_CAPTURE(validate, non_ascii, true);

}  // namespace

BENCHMARK_MAIN();
