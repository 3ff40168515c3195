/*
 * Builds the error for a row or column index past its limit, with both numbers in the message.
 */
#include "parsing/row_walker.h"

namespace dsv {

CallError index_limit_passed(const char* what, std::uint64_t index, std::uint64_t limit) {
  return CallError{StatusCode::GenericFailure,
                   std::string(what) + " index " + std::to_string(index) +
                       " is past the largest array index " + std::to_string(limit)};
}

}  // namespace dsv
