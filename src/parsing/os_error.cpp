/*
 * Formats an error number for messages; for 2 the text ends in " (os error 2)".
 */
#include "parsing/os_error.h"

#include "parsing/file_ops.h"

namespace dsv {

std::string os_error_text(int error_number) {
  std::string text = error_description(error_number);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace dsv
