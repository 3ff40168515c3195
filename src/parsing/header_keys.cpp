#include "parsing/header_keys.h"

#include <string>
#include <string_view>

#include "boundary/error_catalogue.h"
#include "boundary/host_status.h"

namespace dsv {

// A name with a NUL is never offered to the host. A refused one waits for
// its column's first field: a host refuses a string of a given byte length
// only for being too long.
HeaderKeys::Key HeaderKeys::make_key(napi_env env, std::string_view name) {
  Key entry{nullptr, name.find('\0'), name.size()};
  if (entry.first_nul == std::string_view::npos &&
      !check_status(napi_create_string_utf8(env, name.data(), name.size(), &entry.key)))
    entry.key = nullptr;
  return entry;
}

CallError HeaderKeys::unusable(std::uint64_t column) const {
  const Key& entry = keys_[static_cast<std::size_t>(column)];
  if (entry.first_nul != std::string_view::npos) return errors::nul_in_header_name(entry.first_nul);
  return errors::header_name_too_long(column, entry.length);
}

}  // namespace dsv
