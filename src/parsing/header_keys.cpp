#include "parsing/header_keys.h"

#include <cstring>
#include <string>
#include <string_view>

namespace dsv {

void HeaderKeys::make(napi_env env, const Line& header, const SeparatorUtf8& separator) {
  (void)for_each_field(
      header.text, header.separators, separator, kAllFields,
      [&](std::string_view field, std::uint64_t) -> Status {
        const std::string_view name = trim_header_name(field);
        const void* nul = std::memchr(name.data(), '\0', name.size());
        Key entry{nullptr, std::string_view::npos, name.size()};
        if (nul != nullptr) {
          entry.first_nul = static_cast<std::size_t>(static_cast<const char*>(nul) - name.data());
        } else if (!check_status(
                       napi_create_string_utf8(env, name.data(), name.size(), &entry.key))) {
          // The host's only reason to refuse a string with a given length is
          // that length; the column's first field reports it.
          entry.key = nullptr;
        }
        keys_.push_back(entry);
        return {};
      });
}

CallError HeaderKeys::unusable(std::uint64_t column) const {
  const Key& entry = keys_[column];
  if (entry.first_nul != std::string_view::npos)
    return {StatusCode::GenericFailure,
            "nul byte found in provided data at position: " + std::to_string(entry.first_nul)};
  return {StatusCode::GenericFailure, "header name at column index " + std::to_string(column) +
                                          " is too long (" + std::to_string(entry.length) +
                                          " bytes)"};
}

}  // namespace dsv
