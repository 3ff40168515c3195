#include "parsing/line_reader.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "boundary/utf8_validation.h"
#include "parsing/os_error.h"

namespace dsv {

Result<LineReader> LineReader::open(std::string_view path, const FileOps& ops,
                                    std::size_t buffer_size) {
  int descriptor = -1;
  do {
    descriptor = ops.open(path.data(), O_RDONLY | O_CLOEXEC, 0666);
  } while (descriptor == -1 && errno == EINTR);
  if (descriptor == -1) return CallError{StatusCode::GenericFailure, os_error_text(errno)};
  return LineReader(UniqueDescriptor(descriptor, ops), ops, buffer_size);
}

LineReader::LineReader(UniqueDescriptor descriptor, const FileOps& ops, std::size_t buffer_size)
    : descriptor_(std::move(descriptor)),
      ops_(&ops),
      buffer_size_(buffer_size),
      buffer_(new std::uint8_t[buffer_size]) {}

int LineReader::refill() noexcept {
  for (;;) {
    const ssize_t got = ops_->read(descriptor_.get(), buffer_.get(), buffer_size_);
    if (got >= 0) {
      filled_ = static_cast<std::size_t>(got);
      position_ = 0;
      block_is_ascii_ = is_ascii(buffer_.get(), filled_);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

namespace {

CallError invalid_utf8() {
  return CallError{StatusCode::GenericFailure, "stream did not contain valid UTF-8"};
}

bool is_valid(std::string_view line) noexcept {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
}

// Removes one "\n", and one "\r" only directly before it.
std::string_view without_line_end(std::string_view line) noexcept {
  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return line;
}

}  // namespace

Result<std::optional<std::string_view>> LineReader::next_line() {
  if (position_ >= filled_) {
    if (const int read_error = refill(); read_error != 0)
      return CallError{StatusCode::GenericFailure, os_error_text(read_error)};
    if (filled_ == 0) return std::optional<std::string_view>{};
  }
  // Most lines lie whole inside the current block: no copy, and no
  // validation when the block was all ASCII.
  const std::uint8_t* start = buffer_.get() + position_;
  const void* feed = std::memchr(start, '\n', filled_ - position_);
  if (feed == nullptr) return next_line_across_blocks();
  const std::size_t take = static_cast<const std::uint8_t*>(feed) - start + 1;
  const std::string_view line(reinterpret_cast<const char*>(start), take);
  position_ += take;
  if (!block_is_ascii_ && !is_valid(line)) return invalid_utf8();
  return std::optional<std::string_view>{without_line_end(line)};
}

Result<std::optional<std::string_view>> LineReader::next_line_across_blocks() {
  // The rest of this block holds no line feed: it all belongs to the line.
  spill_.assign(reinterpret_cast<const char*>(buffer_.get() + position_), filled_ - position_);
  position_ = filled_;
  int read_error = 0;
  for (;;) {
    if ((read_error = refill()) != 0) break;
    const std::uint8_t* start = buffer_.get() + position_;
    const std::size_t available = filled_ - position_;
    const void* feed = std::memchr(start, '\n', available);
    const std::size_t take =
        feed != nullptr ? static_cast<const std::uint8_t*>(feed) - start + 1 : available;
    position_ += take;
    spill_.append(reinterpret_cast<const char*>(start), take);
    if (feed != nullptr || take == 0) break;
  }

  if (read_error != 0) return CallError{StatusCode::GenericFailure, os_error_text(read_error)};
  if (!is_valid(spill_)) return invalid_utf8();
  return std::optional<std::string_view>{without_line_end(spill_)};
}

}  // namespace dsv
