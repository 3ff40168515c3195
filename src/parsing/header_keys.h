// The property keys of header mode: each header name is made into a host
// string once per call, with its byte length, so that storing a field costs
// the host no decoding, hashing or length check of the name. A row source
// holds them between calls in an array of its own.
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
  HeaderKeys() = default;
  HeaderKeys(const HeaderKeys&) = delete;
  HeaderKeys& operator=(const HeaderKeys&) = delete;

  // The key of the next column's name. Keys are handles in the innermost
  // open scope, so this runs outside every row's scope. A name the host
  // refuses, or one that holds a NUL, fails only when a field in its column
  // is stored, so an unused name costs nothing but its call.
  void add(napi_env env, std::string_view name) {
    keys_.push_back(make_key(env, name));
    keys_.back().call = call_;
  }

  // The column's key, or the error of a name that has none. A held key is
  // fetched again once per host call, the first time its column is used, so
  // a row costs only its own columns whatever the header's width.
  // A column past the names is never asked for, so it fits a size_t.
  [[nodiscard]] Result<napi_value> key(std::uint64_t column) {
    const Key& entry = keys_[static_cast<std::size_t>(column)];
    if (entry.key != nullptr && entry.call == call_) return entry.key;
    return fetch_or_fail(column);
  }

  // Keeps the keys for later host calls: in an array under a reference,
  // with null for a name that has no key. Once the header is read, in the
  // host call that read it; later calls do nothing.
  [[nodiscard]] Status hold(napi_env env);
  // Keys of earlier host calls are dead handles from here on.
  void begin_call() noexcept { ++call_; }
  // The held array (the header's names), or undefined before hold().
  [[nodiscard]] Result<napi_value> names(napi_env env) const;
  // Drops the reference; allowed in a finalizer.
  void release(napi_env env) noexcept;

 private:
  struct Key {
    napi_value key;         // nullptr: the name holds a NUL or the host refused it
    std::size_t first_nul;  // npos when the name holds no NUL
    std::size_t length;     // of the name in bytes
    bool usable;            // a key was made
    std::uint32_t call;     // the host call `key` belongs to
  };

  static Key make_key(napi_env env, std::string_view name);
  Result<napi_value> fetch_or_fail(std::uint64_t column);
  CallError unusable(std::uint64_t column) const;

  std::vector<Key> keys_;
  std::uint32_t call_ = 0;
  napi_env held_env_ = nullptr;
  napi_ref held_ = nullptr;
  napi_value held_array_ = nullptr;  // in call held_call_
  std::uint32_t held_call_ = 0;
};

}  // namespace dsv
