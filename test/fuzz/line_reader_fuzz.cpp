// LineReader over an in-memory file with random read sizes, EINTR, read
// failures and buffers down to one byte, against a model that sees the
// whole content at once.
#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_file.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "line_model.h"
#include "parsing/line_reader.h"

namespace {

// One outcome of next_line: a line, or the reason of the error that ends the file.
struct Outcome {
  bool is_error;
  std::string text;
};

std::vector<Outcome> reference_lines(const fake::MemoryFile& file) {
  std::vector<Outcome> outcomes;
  for (const auto& line : dsv_fuzz::model_lines(file.content)) {
    // A failed read wins over an ill-formed line: the line is never whole.
    if (line.end > file.fail_from)
      outcomes.push_back({true, fake::os_text(file.fail_errno)});
    else if (!line.valid)
      outcomes.push_back({true, "stream did not contain valid UTF-8"});
    else
      outcomes.push_back({false, std::string(line.text)});
    if (outcomes.back().is_error) break;
  }
  return outcomes;
}

// Given a marked byte, every line has marks, also one that spans blocks,
// flagging exactly the bytes equal to it.
void check_marks(const dsv::Line& line, std::optional<std::uint8_t> marked) {
  FUZZ_CHECK((line.separators.words != nullptr) == marked.has_value());
  if (!marked) return;
  for (std::size_t k = 0; k < line.text.size(); ++k) {
    const std::size_t bit = line.separators.first_bit + k;
    const bool flagged = ((line.separators.words[bit / 64] >> (bit % 64)) & 1) != 0;
    if (flagged != (static_cast<std::uint8_t>(line.text[k]) == *marked)) {
      std::fprintf(stderr, "  byte %zu\n", k);
      dsv_fuzz::print_escaped("line", line.text);
      FUZZ_FAIL("the line's marks are wrong");
    }
  }
}

void check_lines(dsv::LineReader& reader, const std::vector<Outcome>& want,
                 std::optional<std::uint8_t> marked) {
  for (std::size_t i = 0;; ++i) {
    auto got = reader.next_line();
    if (got && !got.value()) {
      FUZZ_CHECK(i == want.size());
      return;
    }
    FUZZ_CHECK(i < want.size());
    if (!got) {
      if (!want[i].is_error || got.error().reason != want[i].text) {
        std::fprintf(stderr, "  outcome %zu\n", i);
        dsv_fuzz::print_escaped("got error", got.error().reason);
        dsv_fuzz::print_escaped("want", want[i].text);
        FUZZ_FAIL("the reader fails differently");
      }
      FUZZ_CHECK(got.error().status == dsv::StatusCode::GenericFailure);
      return;
    }
    if (want[i].is_error || got.value()->text != want[i].text) {
      std::fprintf(stderr, "  outcome %zu\n", i);
      dsv_fuzz::print_escaped("got line", got.value()->text);
      dsv_fuzz::print_escaped("want", want[i].text);
      FUZZ_FAIL("the reader gives another line");
    }
    check_marks(*got.value(), marked);
  }
}

// What the reader did to the file, once it is gone.
void check_calls(const fake::MemoryFile& file, std::size_t buffer_size) {
  for (const auto& misuse : file.misuse) std::fprintf(stderr, "  %s\n", misuse.c_str());
  FUZZ_CHECK(file.misuse.empty());
  FUZZ_CHECK(file.opened_flags == (O_RDONLY | O_CLOEXEC));
  FUZZ_CHECK(file.closes == file.opens);  // closed exactly once, if it was opened
  for (const std::size_t asked : file.read_requests)
    FUZZ_CHECK(asked == buffer_size);  // a refill asks for the whole buffer
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t kBufferSizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 64, 8192};
  static constexpr std::uint32_t kInterruptBits[] = {0, 7, 1, 0x3F};
  // Bits 2..5 of the failure byte choose the marked byte, if any.
  static constexpr std::optional<std::uint8_t> kMarked[] = {
      std::nullopt, ',', ';', '\t', '\r', '\n', ' ', 'x', '|', 0x7F, '0', ',', ',', ',', ',', ','};
  dsv_fuzz::InputCursor in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::size_t buffer_size = kBufferSizes[in.byte() % std::size(kBufferSizes)];
  fake::MemoryFile file;
  file.random = (std::uint32_t{in.byte()} << 8 | in.byte()) + 1;
  file.interrupt_bits = kInterruptBits[in.byte() % std::size(kInterruptBits)];
  const std::uint8_t failure = in.byte();
  const std::size_t fail_offset = std::size_t{in.byte()} << 8 | in.byte();
  file.content = std::string(in.rest());
  if ((failure & 0x80) != 0 && fail_offset < file.content.size()) {
    file.fail_from = fail_offset;
    file.fail_errno = (failure & 1) != 0 ? EISDIR : EIO;
  }
  if ((failure & 0x40) != 0) file.open_error = (failure & 2) != 0 ? EACCES : ENOENT;
  file.close_error = EIO;  // ignored by the reader

  {
    const std::optional<std::uint8_t> marked = kMarked[(failure >> 2) & 0xF];
    auto reader = dsv::LineReader::open("fuzz-input", file.ops(), buffer_size, marked);
    if (file.open_error != 0) {
      FUZZ_CHECK(!reader);
      FUZZ_CHECK(reader.error().status == dsv::StatusCode::GenericFailure);
      FUZZ_CHECK(reader.error().reason == fake::os_text(file.open_error));
    } else {
      FUZZ_CHECK(reader);
      check_lines(reader.value(), reference_lines(file), marked);
    }
  }
  check_calls(file, buffer_size);
  return 0;
}
