/*
 * Turns header names into host strings that serve as property keys, and keeps them reachable
 * across host calls. In the call that made them the handles are used directly. Handles do not
 * outlive their call, so hold() stores the names in a host array under a strong reference. Once
 * begin_call() has advanced the counter, a key is read back from that array when its column is
 * next used, and a name without a key reports its error there.
 */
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
  Key entry{nullptr, name.find('\0'), name.size(), false, 0};
  if (entry.first_nul == std::string_view::npos &&
      !check_status(napi_create_string_utf8(env, name.data(), name.size(), &entry.key)))
    entry.key = nullptr;
  entry.usable = entry.key != nullptr;
  return entry;
}

Status HeaderKeys::hold(napi_env env) {
  // With no names there is nothing to hold, and names() goes on giving undefined.
  if (held_ != nullptr || keys_.empty()) return {};
  napi_value array = nullptr;
  DSV_TRY(check_status(napi_create_array_with_length(env, keys_.size(), &array)));
  napi_value null_value = nullptr;
  DSV_TRY(check_status(napi_get_null(env, &null_value)));
  for (std::size_t column = 0; column < keys_.size(); ++column) {
    Key& entry = keys_[column];
    // Every column gets an element, so the array index stays equal to the column number that
    // fetch_or_fail() looks up.
    const napi_value name = entry.usable ? entry.key : null_value;
    DSV_TRY(check_status(napi_set_element(env, array, static_cast<std::uint32_t>(column), name)));
    entry.call = call_;
  }
  DSV_TRY(check_status(napi_create_reference(env, array, 1, &held_)));
  held_env_ = env;
  held_array_ = array;
  held_call_ = call_;
  return {};
}

Result<napi_value> HeaderKeys::names(napi_env env) const {
  napi_value value = nullptr;
  if (held_ == nullptr) {
    DSV_TRY(check_status(napi_get_undefined(env, &value)));
    return value;
  }
  DSV_TRY(check_status(napi_get_reference_value(env, held_, &value)));
  return value;
}

void HeaderKeys::release(napi_env env) noexcept {
  if (held_ != nullptr) (void)napi_delete_reference(env, held_);
  // Clearing it makes a second release do nothing.
  held_ = nullptr;
}

Result<napi_value> HeaderKeys::fetch_or_fail(std::uint64_t column) {
  Key& entry = keys_[static_cast<std::size_t>(column)];
  if (!entry.usable || held_ == nullptr) return unusable(column);
  if (held_call_ != call_) {
    DSV_TRY(check_status(napi_get_reference_value(held_env_, held_, &held_array_)));
    held_call_ = call_;
  }
  DSV_TRY(check_status(
      napi_get_element(held_env_, held_array_, static_cast<std::uint32_t>(column), &entry.key)));
  entry.call = call_;
  return entry.key;
}

CallError HeaderKeys::unusable(std::uint64_t column) const {
  const Key& entry = keys_[static_cast<std::size_t>(column)];
  // The NUL is tested first: such a name was never offered to the host, so its length is not why
  // it has no key.
  if (entry.first_nul != std::string_view::npos) return errors::nul_in_header_name(entry.first_nul);
  return errors::header_name_too_long(column, entry.length);
}

}  // namespace dsv
