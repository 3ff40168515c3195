// What one call of parse() asks for, free of the host: read_options fills
// it from the options argument and the row walker takes it whole, so a new
// option is a field here, its reading and its use.
#pragma once

#include <optional>

namespace dsv {

struct ParseOptions {
  char32_t separator = U',';  // one Unicode scalar value, never U+0000
  bool header_mode = true;    // the first line names the properties of every later row
  bool object_rows = false;   // header rows are plain objects, every name an own property
  // Fields that begin with this ASCII character are quoted; none: no quoting.
  // Never NUL, CR, LF or the separator.
  std::optional<char> quote{};
};

}  // namespace dsv
