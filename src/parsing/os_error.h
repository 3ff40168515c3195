#pragma once

#include <string>

namespace dsv {

// The C library's description of `error_number`, then " (os error N)".
std::string os_error_text(int error_number);

}  // namespace dsv
