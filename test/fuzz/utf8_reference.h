// A deliberately slow UTF-8 checker for the fuzz targets to compare with.
// It shares nothing with the add-on's validator: it encodes every Unicode
// scalar value by the bit patterns of the Unicode Standard (D92) and asks,
// code point by code point, whether the input continues one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "boundary/utf8_validation.h"

namespace dsv_fuzz {

// The verdict, the length of the valid prefix, and for an ill-formed
// sequence the length of its maximal subpart (1 when not even its first
// byte can start a well-formed sequence).
dsv::Utf8Report reference_check_utf8(std::string_view bytes);

// The UTF-8 encoding of a scalar value.
std::string encode_scalar(char32_t scalar);

}  // namespace dsv_fuzz
