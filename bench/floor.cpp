// The parser's own work on a file, with no host call: `read` reads the file
// in blocks and nothing more; `parse` reads, validates and splits every line
// as parse() does, keeping only counts. Prints one JSON object.
//   dsv_floor read|parse FILE [header|rows] [quoted]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "parsing/line_reader.h"
#include "parsing/row_walker.h"

namespace {

struct Totals {
  std::uint64_t bytes = 0;  // bytes read, or bytes of the fields seen
  std::uint64_t lines = 0;
  std::uint64_t fields = 0;
};

bool read_only(const char* path, Totals& totals) {
  const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  auto buffer = std::make_unique<std::uint8_t[]>(dsv::LineReader::kDefaultBufferSize);
  ssize_t got = 0;
  while ((got = ::read(descriptor, buffer.get(), dsv::LineReader::kDefaultBufferSize)) > 0) {
    totals.bytes += static_cast<std::uint64_t>(got);
    totals.lines += buffer[0];  // keeps the read from being optimised away
  }
  ::close(descriptor);
  return got == 0;
}

// Counts what parse() would store, through the same row rules.
struct CountingSink {
  struct Row {};
  Totals totals;

  dsv::Status begin_row(Row&) {
    ++totals.lines;
    return {};
  }
  dsv::Status add_indexed_field(Row&, std::uint32_t, std::string_view field) {
    return count(field);
  }
  dsv::Status add_named_field(Row&, std::uint64_t, std::string_view field) { return count(field); }
  dsv::Status place_row(Row&, std::uint32_t) { return {}; }
  dsv::Status drop_header_row(Row&) { return {}; }
  void add_header_name(std::string_view name) { totals.bytes += name.size(); }

  dsv::Status count(std::string_view field) {
    totals.bytes += field.size();
    ++totals.fields;
    return {};
  }
};

bool parse_only(const char* path, bool header_mode, std::optional<char> quote, Totals& totals) {
  auto walker = dsv::RowWalker::open(path, {.header_mode = header_mode, .quote = quote});
  if (!walker) return false;
  CountingSink sink;
  const bool ok = static_cast<bool>(walker.value().walk(sink));
  totals = sink.totals;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dsv_floor read|parse FILE [header|rows] [quoted]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const bool header_mode = argc < 4 || std::string_view(argv[3]) != "rows";
  std::optional<char> quote;
  if (argc >= 5 && std::string_view(argv[4]) == "quoted") quote = '"';
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      mode == "read" ? read_only(argv[2], totals) : parse_only(argv[2], header_mode, quote, totals);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (!ok) {
    std::fprintf(stderr, "dsv_floor: %s failed on %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf(
      "{\"ns\":%lld,\"bytes\":%llu,\"lines\":%llu,\"fields\":%llu}\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
      static_cast<unsigned long long>(totals.bytes), static_cast<unsigned long long>(totals.lines),
      static_cast<unsigned long long>(totals.fields));
  return 0;
}
