// Copies a JavaScript string out of the host as UTF-8, and checks it.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "boundary/status.h"

namespace dsv {

// The bytes the host wrote, NUL-terminated, in a buffer of exactly
// the reported length plus one.
struct FetchedText {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;  // the buffer's size: the reported length plus one
  std::size_t written = 0;
};

// Two calls: measure, then copy. A non-string gives the host's status.
[[nodiscard]] Result<FetchedText> fetch_text(napi_env env, napi_value value);

// The bytes before the first NUL, if they are well-formed UTF-8. The view
// lives as long as `fetched`.
[[nodiscard]] Result<std::string_view> validated_text(const FetchedText& fetched);

// validated_text for a path, which must hold no NUL: it would cut the path
// short and open another file than the one named.
[[nodiscard]] Result<std::string_view> validated_path(const FetchedText& fetched);

}  // namespace dsv
