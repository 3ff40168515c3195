// The lines a file's bytes must give, worked out from the whole content at
// once: cut after each LF, checked as UTF-8 with that LF, then the LF and a
// CR directly before it dropped. The first ill-formed line ends them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "utf8_reference.h"

namespace dsv_fuzz {

struct ModelLine {
  std::size_t end;        // offset just past the line's LF, or the content's end
  bool valid;             // false only for the last line of the model
  std::string_view text;  // without its line end
};

inline std::vector<ModelLine> model_lines(std::string_view content) {
  std::vector<ModelLine> lines;
  for (std::size_t start = 0; start < content.size();) {
    const std::size_t feed = content.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? content.size() : feed + 1;
    std::string_view text = content.substr(start, end - start);
    const bool valid = reference_check_utf8(text).verdict == dsv::Utf8Verdict::Valid;
    if (text.ends_with('\n')) {
      text.remove_suffix(1);
      if (text.ends_with('\r')) text.remove_suffix(1);  // only together with its LF
    }
    lines.push_back({end, valid, text});
    if (!valid) break;
    start = end;
  }
  return lines;
}

}  // namespace dsv_fuzz
