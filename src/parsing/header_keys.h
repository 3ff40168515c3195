// The property keys of header mode: each header name is made into a host
// string once per call, with its byte length, so that storing a field costs
// the host no decoding, hashing or length check of the name.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "boundary/status.h"

namespace dsv {

class HeaderKeys {
 public:
  // The key of the next column's name. Keys are handles in the innermost
  // open scope, so this runs outside every row's scope. A name the host
  // refuses, or one that holds a NUL, fails only when a field in its column
  // is stored, so an unused name costs nothing but its call.
  void add(napi_env env, std::string_view name) { keys_.push_back(make_key(env, name)); }

  // The column's key, or the error of a name that has none.
  // A column past the names is never asked for, so it fits a size_t.
  [[nodiscard]] Result<napi_value> key(std::uint64_t column) const {
    const Key& entry = keys_[static_cast<std::size_t>(column)];
    if (entry.key != nullptr) return entry.key;
    return unusable(column);
  }

 private:
  struct Key {
    napi_value key;         // nullptr: the name holds a NUL or the host refused it
    std::size_t first_nul;  // npos when the name holds no NUL
    std::size_t length;     // of the name in bytes
  };

  static Key make_key(napi_env env, std::string_view name);
  CallError unusable(std::uint64_t column) const;

  std::vector<Key> keys_;
};

}  // namespace dsv
