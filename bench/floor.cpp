// The parser's own work on a file, with no host call: `read` reads the file
// in blocks and nothing more; `parse` reads, validates and splits every line
// as parse() does, keeping only counts. Prints one JSON object.
//   dsv_floor read|parse FILE [header|rows]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "parsing/field_splitter.h"
#include "parsing/line_reader.h"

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

bool parse_only(const char* path, bool header_mode, Totals& totals) {
  const dsv::SeparatorUtf8 separator(U',');
  auto reader = dsv::LineReader::open(path, dsv::posix_file_ops(),
                                      dsv::LineReader::kDefaultBufferSize, separator.single_byte());
  if (!reader) return false;
  std::uint64_t max_fields = dsv::kAllFields;
  for (;;) {
    auto line = reader.value().next_line();
    if (!line) return false;
    if (!line.value()) return true;
    const auto count = [&](std::string_view field, std::uint64_t) -> dsv::Status {
      totals.bytes += field.size();
      ++totals.fields;
      return {};
    };
    if (header_mode && totals.lines == 0) {
      std::uint64_t names = 0;
      (void)dsv::for_each_field(line.value()->text, line.value()->separators, separator,
                                dsv::kAllFields,
                                [&](std::string_view field, std::uint64_t) -> dsv::Status {
                                  totals.bytes += dsv::trim_header_name(field).size();
                                  ++names;
                                  return {};
                                });
      max_fields = names;
    } else {
      (void)dsv::for_each_field(line.value()->text, line.value()->separators, separator, max_fields,
                                count);
    }
    ++totals.lines;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dsv_floor read|parse FILE [header|rows]\n");
    return 2;
  }
  const std::string_view mode = argv[1];
  const bool header_mode = argc < 4 || std::string_view(argv[3]) != "rows";
  Totals totals;
  const auto start = std::chrono::steady_clock::now();
  const bool ok =
      mode == "read" ? read_only(argv[2], totals) : parse_only(argv[2], header_mode, totals);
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
