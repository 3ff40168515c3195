// A line's fields as a list, for tests that compare a split whole; the
// add-on itself hands each field on as it is found.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "boundary/status.h"
#include "parsing/field_splitter.h"

namespace fake {

inline std::vector<std::string_view> split_fields(std::string_view line,
                                                  const dsv::SeparatorUtf8& separator) {
  std::vector<std::string_view> fields;
  (void)dsv::for_each_field(line, separator, dsv::kAllFields,
                            [&](std::string_view field, std::uint64_t) -> dsv::Status {
                              fields.push_back(field);
                              return {};
                            });
  return fields;
}

}  // namespace fake
