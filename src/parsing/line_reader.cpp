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
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

Result<std::optional<std::string_view>> LineReader::next_line() {
  spill_.clear();
  std::string_view line;  // a view of the buffer while the line lies inside one block
  std::size_t consumed = 0;
  int read_error = 0;
  for (;;) {
    if (position_ >= filled_ && (read_error = refill()) != 0) break;
    const std::uint8_t* start = buffer_.get() + position_;
    const std::size_t available = filled_ - position_;
    const void* feed = std::memchr(start, '\n', available);
    const std::size_t take =
        feed != nullptr ? static_cast<const std::uint8_t*>(feed) - start + 1 : available;
    const std::string_view run(reinterpret_cast<const char*>(start), take);
    position_ += take;
    consumed += take;
    if (feed != nullptr && consumed == take) {
      line = run;
      break;
    }
    spill_.append(run);
    if (feed != nullptr || take == 0) {
      line = spill_;
      break;
    }
  }

  if (read_error != 0) return CallError{StatusCode::GenericFailure, os_error_text(read_error)};
  if (!is_valid_utf8(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()))
    return CallError{StatusCode::GenericFailure, "stream did not contain valid UTF-8"};
  if (consumed == 0) return std::optional<std::string_view>{};

  if (line.ends_with('\n')) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
  }
  return std::optional<std::string_view>{line};
}

}  // namespace dsv
