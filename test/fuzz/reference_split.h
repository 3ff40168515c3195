// The naive splitter the fuzz targets compare with: the separator's whole
// encoding is compared at every byte offset, left to right.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace dsv_fuzz {

struct FieldSpan {
  std::size_t offset;
  std::size_t length;
  bool operator==(const FieldSpan&) const = default;
};

inline std::vector<FieldSpan> reference_split(std::string_view line, std::string_view separator) {
  std::vector<FieldSpan> fields;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at + separator.size() <= line.size()) {
    if (line.compare(at, separator.size(), separator) == 0) {
      fields.push_back({start, at - start});
      at += separator.size();
      start = at;
    } else {
      ++at;
    }
  }
  fields.push_back({start, line.size() - start});
  return fields;
}

}  // namespace dsv_fuzz
