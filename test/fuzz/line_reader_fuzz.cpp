// LineReader over an in-memory file with random read sizes, EINTR, read
// failures and buffers down to one byte, against a splitter that sees the
// whole content at once.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "parsing/line_reader.h"
#include "utf8_reference.h"

namespace {

constexpr int kDescriptor = 7;
constexpr std::size_t kNever = SIZE_MAX;

struct FakeFile {
  std::string_view content;
  std::size_t offset = 0;
  std::size_t buffer_size = 0;
  std::uint32_t random = 1;
  std::uint32_t eintr_mask = 0;  // a read or open is interrupted when random & mask is 0
  std::size_t fail_at = kNever;  // reads from this offset on fail with fail_errno
  int fail_errno = 0;
  int open_errno = 0;
  int opens = 0;
  int closes = 0;
  bool read_failed = false;

  std::uint32_t next_random() {
    random ^= random << 13;
    random ^= random >> 17;
    random ^= random << 5;
    return random;
  }
  bool interrupted() { return eintr_mask != 0 && (next_random() & eintr_mask) == 0; }
};

FakeFile* fake = nullptr;

int fake_open(const char*, int flags, mode_t mode) {
  FUZZ_CHECK(flags == (O_RDONLY | O_CLOEXEC));
  FUZZ_CHECK(mode == 0666);
  FUZZ_CHECK(fake->opens == 0);
  if (fake->interrupted()) return errno = EINTR, -1;
  if (fake->open_errno != 0) return errno = fake->open_errno, -1;
  ++fake->opens;
  return kDescriptor;
}

ssize_t fake_read(int descriptor, void* buffer, std::size_t count) {
  FUZZ_CHECK(descriptor == kDescriptor && fake->opens == 1 && fake->closes == 0);
  FUZZ_CHECK(!fake->read_failed);          // nothing is read after a failure
  FUZZ_CHECK(count == fake->buffer_size);  // a refill asks for the whole buffer
  if (fake->interrupted()) return errno = EINTR, -1;
  if (fake->offset >= fake->fail_at) {
    fake->read_failed = true;
    return errno = fake->fail_errno, -1;
  }
  const std::size_t end = std::min(fake->fail_at, fake->content.size());
  const std::size_t limit = std::min(count, end - fake->offset);
  if (limit == 0) return 0;
  const std::uint32_t r = fake->next_random();
  const std::size_t n = (r & 1) != 0 ? limit : 1 + (r >> 1) % limit;
  std::memcpy(buffer, fake->content.data() + fake->offset, n);
  fake->offset += n;
  return static_cast<ssize_t>(n);
}

int fake_close(int descriptor) {
  FUZZ_CHECK(descriptor == kDescriptor);
  ++fake->closes;
  return errno = EIO, -1;  // ignored by the reader
}

constexpr dsv::FileOps kFakeOps{fake_open, fake_read, fake_close};

std::string os_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) +
         ")";
}

// One outcome of next_line: a line, or the reason of the error that ends the file.
struct Outcome {
  bool is_error;
  std::string text;
};

std::vector<Outcome> reference_lines(const FakeFile& file) {
  std::vector<Outcome> outcomes;
  const std::string_view content = file.content;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t feed = content.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? content.size() : feed + 1;
    if (end > file.fail_at) {
      outcomes.push_back({true, os_text(file.fail_errno)});
      return outcomes;
    }
    std::string_view line = content.substr(start, end - start);
    if (dsv_fuzz::reference_check_utf8(line).verdict != dsv::Utf8Verdict::Valid) {
      outcomes.push_back({true, "stream did not contain valid UTF-8"});
      return outcomes;
    }
    if (line.ends_with('\n')) {
      line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    outcomes.push_back({false, std::string(line)});
    start = end;
  }
  return outcomes;
}

// Marks, when a line has them, flag exactly the bytes equal to the marked one.
void check_marks(const dsv::Line& line, std::optional<std::uint8_t> marked) {
  if (!marked) {
    FUZZ_CHECK(line.separators.words == nullptr);
    return;
  }
  if (line.separators.words == nullptr) return;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t kBufferSizes[] = {1, 2, 3, 4, 5, 7, 8, 16, 64, 8192};
  static constexpr std::uint32_t kEintrMasks[] = {0, 7, 1, 0x3F};
  // Bits 2..5 of the failure byte choose the marked byte, if any.
  static constexpr std::optional<std::uint8_t> kMarked[] = {
      std::nullopt, ',', ';', '\t', '\r', '\n', ' ', 'x', '|', 0x7F, '0', ',', ',', ',', ',', ','};
  dsv_fuzz::InputCursor in(std::string_view(reinterpret_cast<const char*>(data), size));
  FakeFile file;
  file.buffer_size = kBufferSizes[in.byte() % std::size(kBufferSizes)];
  file.random = (std::uint32_t{in.byte()} << 8 | in.byte()) + 1;
  file.eintr_mask = kEintrMasks[in.byte() % std::size(kEintrMasks)];
  const std::uint8_t failure = in.byte();
  const std::size_t fail_offset = std::size_t{in.byte()} << 8 | in.byte();
  const dsv_fuzz::ExactCopy content(in.rest());
  file.content = content.view();
  if ((failure & 0x80) != 0 && fail_offset < file.content.size()) {
    file.fail_at = fail_offset;
    file.fail_errno = (failure & 1) != 0 ? EISDIR : EIO;
  }
  if ((failure & 0x40) != 0) file.open_errno = (failure & 2) != 0 ? EACCES : ENOENT;
  fake = &file;

  {
    const std::optional<std::uint8_t> marked = kMarked[(failure >> 2) & 0xF];
    auto reader = dsv::LineReader::open("fuzz-input", kFakeOps, file.buffer_size, marked);
    if (file.open_errno != 0) {
      FUZZ_CHECK(!reader);
      FUZZ_CHECK(reader.error().status == dsv::StatusCode::GenericFailure);
      FUZZ_CHECK(reader.error().reason == os_text(file.open_errno));
    } else {
      FUZZ_CHECK(reader);
      check_lines(reader.value(), reference_lines(file), marked);
    }
  }
  FUZZ_CHECK(file.closes == file.opens);  // closed exactly once, if it was opened
  fake = nullptr;
  return 0;
}
