// A fake Node-API host: defines every napi_* function the add-on calls,
// models the values they touch, records each call in order and refuses any
// chosen call with any chosen status. One FakeHost is live at a time; its
// address is the napi_env it hands out.
//
// Handles are not values: each napi_value names a handle slot that dies when
// the handle scope it was made in closes, while the value it named lives on
// (nothing is ever collected). Using a dead handle, closing scopes out of
// order, or leaving a scope open is recorded as a violation.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake {

using ValueId = std::size_t;

enum class Kind {
  Undefined,
  Null,
  Boolean,
  Number,
  String,
  BigInt,
  Object,
  Array,
  Function,
  Error
};

struct Value {
  Kind kind = Kind::Undefined;
  bool boolean = false;
  double number = 0;
  std::string bytes;  // a string's UTF-8, taken as given: may be ill-formed
  std::string label;  // "array#2", "object#1", ... for objects of every kind
  std::vector<std::pair<std::string, ValueId>> properties;  // in insertion order
  std::map<std::uint32_t, ValueId> elements;
  std::optional<ValueId> prototype;
  std::map<std::string, napi_status> failing_get;  // a getter that throws
  std::map<std::string, napi_status> failing_has;  // a proxy `has` trap that throws
  napi_callback callback = nullptr;                // for functions
};

// One recorded host call: the function's name, its salient arguments, and
// the status the fake returned.
struct HostCall {
  std::string function;
  std::string detail;
  napi_status status = napi_ok;

  std::string text() const { return detail.empty() ? function : function + "(" + detail + ")"; }
};

// How a call of the native callback ended.
struct Outcome {
  enum class Ending { Returned, Threw, NothingThrown };
  Ending ending = Ending::NothingThrown;
  ValueId value = 0;                // the result, or the thrown value
  std::optional<std::string> code;  // the thrown error's `code`, if it has one
  std::string message;              // the thrown error's `message`

  bool threw() const { return ending == Ending::Threw; }
  bool returned() const { return ending == Ending::Returned; }
};

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  napi_env env() noexcept { return reinterpret_cast<napi_env>(this); }
  static FakeHost* current() noexcept;

  // Values made by the test; none of these is recorded as a host call.
  ValueId undefined() const noexcept { return undefined_; }
  ValueId null() const noexcept { return null_; }
  ValueId make_bool(bool value);
  ValueId make_number(double value);
  ValueId make_string(std::string_view bytes);
  ValueId make_bigint();
  ValueId make_object(std::optional<ValueId> prototype = std::nullopt);
  ValueId make_array_value();
  ValueId make_function(napi_callback callback = nullptr);
  void set_property(ValueId object, std::string name, ValueId value);
  void fail_get(ValueId object, std::string name, napi_status status);
  void fail_has(ValueId object, std::string name, napi_status status);

  // A handle to `value` in the innermost open scope.
  napi_value handle(ValueId value);
  // The value behind a live handle; nullopt (and a violation) otherwise.
  std::optional<ValueId> resolve(napi_value handle);
  // The same without judging: for describing a call's arguments.
  std::optional<ValueId> peek(napi_value handle) const noexcept;

  // Refusals. nth counts from 1 over all calls, or over the calls of one
  // function; the refused call is recorded and has no effect.
  void refuse_call(std::size_t nth, napi_status status);
  void refuse_call(std::string function, std::size_t nth, napi_status status);
  // Makes the nth call of `function` throw this C++ exception instead.
  enum class Throw { BadAlloc, Other };
  void throw_from(std::string function, std::size_t nth, Throw what);
  // A measured length the string fetch must allocate for (plus one).
  void report_length(std::size_t length) { reported_length_ = length; }
  // Strings of more bytes are refused with napi_generic_failure, as a real
  // host refuses one past its longest string.
  void limit_string_length(std::size_t bytes) { max_string_bytes_ = bytes; }
  std::optional<std::size_t> max_string_bytes() const noexcept { return max_string_bytes_; }

  // Forgets the recorded calls, the counters and the refusals.
  void clear_log();
  const std::vector<HostCall>& calls() const noexcept { return calls_; }
  std::vector<std::string> call_texts() const;
  std::vector<std::string> call_names() const;
  std::size_t call_count() const noexcept { return calls_.size(); }

  std::vector<std::string>& violations() noexcept { return violations_; }
  std::size_t open_scope_count() const noexcept { return scopes_.size(); }

  // Runs a native callback like the host would: in a scope of its own, with
  // undefined as `this` and `args` as the arguments. Checks that every scope
  // opened during the call was closed.
  // `receiver`, when given, is `this` instead.
  Outcome call_function(const std::function<napi_value(napi_env, napi_callback_info)>& callback,
                        const std::vector<ValueId>& args,
                        std::optional<ValueId> receiver = std::nullopt);
  // The same for the add-on's `parse`.
  Outcome call_parse(const std::vector<ValueId>& args);

  const Value& value(ValueId id) const { return values_.at(id); }
  // The strings of each row's elements (no-header rows); empty if any
  // index is missing, in the array or in a row.
  std::vector<std::vector<std::string>> rows(ValueId array) const;
  // Each row's elements and then its named properties, in insertion order
  // (header rows); empty if a row index is missing.
  std::vector<std::vector<std::pair<std::string, std::string>>> named_rows(ValueId array) const;
  std::optional<ValueId> property(ValueId object, std::string_view name) const;
  std::string describe(ValueId id) const;

  // Used by the napi_* definitions.
  struct Entry {
    std::size_t index;                   // into calls()
    std::optional<napi_status> refusal;  // set when the call must be refused
  };
  // Every fake's shared start and end: records the call, refuses it when a
  // test asked for that, and otherwise runs `work`, the fake's own part.
  // The status returned, refused or worked out, is recorded with the call.
  template <typename Work>
  napi_status answer(const char* function, std::string detail, Work&& work) {
    const Entry entry = enter(function, std::move(detail));
    return finish(entry, entry.refusal ? *entry.refusal : work(entry));
  }
  void note_detail(const Entry& entry, std::string detail);
  ValueId new_value(Value value);
  Value& mutable_value(ValueId id) { return values_.at(id); }
  void violation(std::string text) { violations_.push_back(std::move(text)); }
  std::optional<std::size_t> reported_length() const noexcept { return reported_length_; }

  napi_handle_scope open_scope();
  bool close_scope(napi_handle_scope scope);
  // Closes the innermost scopes until `depth` remain.
  void unwind_scopes(std::size_t depth);

  // The pending exception, if any.
  std::optional<ValueId> pending;
  // napi_ref n is references[n - 1], empty once deleted; nothing is collected.
  std::vector<std::optional<ValueId>> references;
  // What napi_wrap attached to an object, and its finalizer, which runs when
  // the host goes away (as a worker's does), since nothing is collected.
  struct Wrapped {
    void* native;
    napi_finalize finalize;
    void* hint;
  };
  std::map<ValueId, Wrapped> wrapped;
  // Runs the finalizers of every wrapped object now, as a collection would.
  void finalize_wrapped();
  // Hooks added for the host's teardown, in order; run_cleanup_hooks runs them
  // last first, as a host going away does, without finalizing anything.
  std::vector<std::pair<napi_cleanup_hook, void*>> cleanup_hooks;
  void run_cleanup_hooks();

 private:
  struct Refusal {
    std::string function;  // empty: any function
    std::size_t nth;
    napi_status status;
  };
  struct Thrower {
    std::string function;
    std::size_t nth;
    Throw what;
  };

  Entry enter(const char* function, std::string detail);
  napi_status finish(const Entry& entry, napi_status status);
  std::string next_label(Kind kind);

  std::vector<Value> values_;
  ValueId undefined_ = 0;
  ValueId null_ = 0;
  std::vector<std::pair<ValueId, bool>> handles_;               // value, alive
  std::vector<std::pair<std::uintptr_t, std::size_t>> scopes_;  // id, handles at opening
  std::uintptr_t next_scope_id_ = 1;
  std::map<Kind, std::size_t> label_counts_;
  std::vector<HostCall> calls_;
  std::map<std::string, std::size_t> per_function_;
  std::vector<Refusal> refusals_;
  std::vector<Thrower> throwers_;
  std::optional<std::size_t> reported_length_;
  std::optional<std::size_t> max_string_bytes_;
  std::vector<std::string> violations_;
};

// Renders bytes for a call record: printable ASCII as is, the rest as \xNN.
std::string quote_bytes(std::string_view bytes);

// A status as a host may return it, also outside napi_status's enumerators
// (22, 1000, ...), which a cast cannot portably make.
inline napi_status host_status(int value) {
  napi_status status;
  static_assert(sizeof status == sizeof value);
  std::memcpy(&status, &value, sizeof status);
  return status;
}

// The thrown `code` that a host status reaches the caller as.
std::string code_for(napi_status status);

// Where a header-mode call makes its header's keys: the strings made between
// the closing of the header row's scope and the opening of the next, as
// [first, end) into the call names of a good call.
std::pair<std::size_t, std::size_t> header_key_calls(const std::vector<std::string>& calls);

}  // namespace fake
