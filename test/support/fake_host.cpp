/*
 * Implements the napi C functions over an in-memory model of JavaScript values, so an add-on's
 * callbacks can run without a JavaScript engine. Values sit in values_ and are known by id; the
 * add-on sees only handles, numbered slots that die with the scope they were made in.
 * call_function opens a scope, runs a callback and turns its result or pending exception into an
 * Outcome. The C functions find the one live FakeHost through g_current, so a host must exist
 * before the first call. enter() logs a call and applies the refusals and throws a test has
 * planned.
 */
#include "fake_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "boundary/native_callback.h"

namespace fake {
namespace {

// Set by the FakeHost constructor and reset by its destructor. The C functions take their host
// from here and use env only to check that it matches.
FakeHost* g_current = nullptr;

// What napi_get_cb_info hands out for one call.
struct CallInfo {
  // Both fields hold handles made in the scope call_function opens, so they are dead once that
  // scope closes.
  napi_value receiver = nullptr;
  std::vector<napi_value> args;
};

// These kinds can hold properties and be wrapped; they are also the ones that get a numbered label
// in the log.
bool is_object_kind(Kind kind) {
  return kind == Kind::Object || kind == Kind::Array || kind == Kind::Function ||
         kind == Kind::Error;
}

// Names like "0" and "17" are array indices in JavaScript and set elements.
std::optional<std::uint32_t> array_index(std::string_view name) {
  // Only the canonical spelling counts: "0" and "10" pass, while "" and "007" stay ordinary names.
  // Ten characters is the longest an index can be, which also keeps the sum below far from
  // overflowing 64 bits.
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  std::uint64_t index = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    index = index * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // The highest array index is 4294967294. "4294967295" also has ten digits but is a plain
  // property name in JavaScript.
  if (index > 0xFFFFFFFEull) return std::nullopt;
  return static_cast<std::uint32_t>(index);
}

}  // namespace

// Keeps printable ASCII and writes other bytes as \xNN, so log text stays readable for binary
// input. The quote and the backslash are escaped too, which keeps the text unambiguous: the three
// bytes a"b come out as "a\x22b". A multi-byte UTF-8 character becomes one escape per byte.
std::string quote_bytes(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      // Room for the backslash, the x, two hex digits and the closing NUL.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text + "\"";
}

// The table is indexed by the numeric status, so its order must follow the napi_status enum: 0 is
// "Ok", 9 is "GenericFailure", 21 is "WouldDeadlock".
std::string code_for(napi_status status) {
  // Written out again rather than asked of the add-on, so a wrong mapping
  // there cannot agree with itself here.
  static constexpr const char* kNames[] = {"Ok",
                                           "InvalidArg",
                                           "ObjectExpected",
                                           "StringExpected",
                                           "NameExpected",
                                           "FunctionExpected",
                                           "NumberExpected",
                                           "BooleanExpected",
                                           "ArrayExpected",
                                           "GenericFailure",
                                           "PendingException",
                                           "Cancelled",
                                           "EscapeCalledTwice",
                                           "HandleScopeMismatch",
                                           "CallbackScopeMismatch",
                                           "QueueFull",
                                           "Closing",
                                           "BigintExpected",
                                           "DateExpected",
                                           "ArrayBufferExpected",
                                           "DetachableArraybufferExpected",
                                           "WouldDeadlock"};
  // Reading the status as a plain int lets a number outside the enum be range-checked and come
  // back as "Unknown" instead of indexing past the table.
  int raw;
  std::memcpy(&raw, &status, sizeof raw);
  return raw >= 0 && raw <= 21 ? kNames[raw] : "Unknown";
}

// Returns the half-open index range of the string creations that directly follow the first closed
// handle scope. For close, string, string, array the result is {1, 3}. When no string follows,
// both ends are equal; when no scope was closed, both equal calls.size().
std::pair<std::size_t, std::size_t> header_key_calls(const std::vector<std::string>& calls) {
  const auto closed = std::find(calls.begin(), calls.end(), "napi_close_handle_scope");
  // Without this test, closed + 1 would step past the end when no scope was closed.
  const auto first = closed == calls.end() ? calls.end() : closed + 1;
  const auto end = std::find_if(first, calls.end(), [](const std::string& call) {
    return call != "napi_create_string_utf8";
  });
  return {static_cast<std::size_t>(first - calls.begin()),
          static_cast<std::size_t>(end - calls.begin())};
}

FakeHost::FakeHost() {
  if (g_current != nullptr) std::abort();  // one host at a time
  g_current = this;
  // A default-constructed Value serves as undefined, so the default kind in Value has to remain
  // Undefined.
  undefined_ = new_value({});
  Value null_value;
  null_value.kind = Kind::Null;
  null_ = new_value(std::move(null_value));
}

// Finalizers run while g_current is still set, because one that makes a napi call goes through
// host_of, which aborts when there is no host. Cleanup hooks are not run here; a test that wants
// them calls run_cleanup_hooks itself.
FakeHost::~FakeHost() {
  finalize_wrapped();
  g_current = nullptr;
}

// Runs the hooks last added first, as Node does at environment teardown.
void FakeHost::run_cleanup_hooks() {
  // The list is moved aside so that a hook may add or remove hooks without disturbing the loop.
  // One added during the run waits for the next call; removing one that is already in this run has
  // no effect on it.
  auto hooks = std::move(cleanup_hooks);
  cleanup_hooks.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->first(it->second);
}

void FakeHost::finalize_wrapped() {
  // Emptying the map first means no entry is finalized twice, and a finalizer that calls
  // napi_unwrap finds nothing.
  auto held = std::move(wrapped);
  wrapped.clear();
  for (const auto& [id, entry] : held)
    if (entry.finalize != nullptr) entry.finalize(env(), entry.native, entry.hint);
}

FakeHost* FakeHost::current() noexcept { return g_current; }

// Each kind has its own counter, so the second array is "array#2" however many objects were made
// in between. Tests that compare log text depend on the order in which values are created.
std::string FakeHost::next_label(Kind kind) {
  const char* base = kind == Kind::Array      ? "array"
                     : kind == Kind::Function ? "function"
                     : kind == Kind::Error    ? "error"
                                              : "object";
  return std::string(base) + "#" + std::to_string(++label_counts_[kind]);
}

// The id is the value's index in values_. Nothing here removes a value, so ids remain valid after
// the handles to them have died.
ValueId FakeHost::new_value(Value value) {
  // A label the caller has already set is kept and does not use up a number.
  if (is_object_kind(value.kind) && value.label.empty()) value.label = next_label(value.kind);
  values_.push_back(std::move(value));
  return values_.size() - 1;
}

ValueId FakeHost::make_bool(bool boolean) {
  Value v;
  v.kind = Kind::Boolean;
  v.boolean = boolean;
  return new_value(std::move(v));
}

ValueId FakeHost::make_number(double number) {
  Value v;
  v.kind = Kind::Number;
  v.number = number;
  return new_value(std::move(v));
}

ValueId FakeHost::make_string(std::string_view bytes) {
  Value v;
  v.kind = Kind::String;
  v.bytes = bytes;
  return new_value(std::move(v));
}

// Carries no magnitude; the kind alone is enough for napi_typeof and for the type checks that
// reject it.
ValueId FakeHost::make_bigint() {
  Value v;
  v.kind = Kind::BigInt;
  return new_value(std::move(v));
}

// The prototype is an id that look_up follows when the object itself lacks a name. Without one the
// chain ends here.
ValueId FakeHost::make_object(std::optional<ValueId> prototype) {
  Value v;
  v.kind = Kind::Object;
  v.prototype = prototype;
  return new_value(std::move(v));
}

ValueId FakeHost::make_array_value() {
  Value v;
  v.kind = Kind::Array;
  return new_value(std::move(v));
}

ValueId FakeHost::make_function(napi_callback callback) {
  Value v;
  v.kind = Kind::Function;
  v.callback = callback;
  return new_value(std::move(v));
}

// Index-like names go to elements and the rest to properties, so setting "3" by name and setting
// element 3 reach the same slot. An unknown object id throws std::out_of_range.
void FakeHost::set_property(ValueId object, std::string name, ValueId value) {
  Value& target = values_.at(object);
  if (const auto index = array_index(name)) {
    target.elements[*index] = value;
    return;
  }
  // An existing name is overwritten where it stands and keeps its position, as in JavaScript;
  // named_rows relies on this order.
  for (auto& [key, held] : target.properties) {
    if (key == name) {
      held = value;
      return;
    }
  }
  target.properties.emplace_back(std::move(name), value);
}

// Plants a trap that makes a lookup of this name return the given status. It works whether or not
// the property exists, and also for objects that inherit from this one. Traps belong to the value,
// so clear_log leaves them in place.
void FakeHost::fail_get(ValueId object, std::string name, napi_status status) {
  values_.at(object).failing_get[std::move(name)] = status;
}

void FakeHost::fail_has(ValueId object, std::string name, napi_status status) {
  values_.at(object).failing_has[std::move(name)] = status;
}

// A handle is the slot number counted from 1, which leaves 0 free to be the null handle. Slots are
// not reused after their scope closes, and that is how a stale handle can be told from a live one.
napi_value FakeHost::handle(ValueId value) {
  if (scopes_.empty()) violation("a handle made outside every scope");
  handles_.emplace_back(value, true);
  return reinterpret_cast<napi_value>(handles_.size());
}

// Looks a handle up without reporting anything, for log text and for resolve. Null, unknown and
// dead handles all give nullopt.
std::optional<ValueId> FakeHost::peek(napi_value handle) const noexcept {
  const auto slot = reinterpret_cast<std::uintptr_t>(handle);
  if (slot == 0 || slot > handles_.size() || !handles_[slot - 1].second) return std::nullopt;
  return handles_[slot - 1].first;
}

// The checked lookup that the C functions use on their arguments. Null gives nullopt quietly,
// since it is an ordinary bad argument; a handle that was never made or has died is reported as a
// violation first.
std::optional<ValueId> FakeHost::resolve(napi_value handle) {
  const auto slot = reinterpret_cast<std::uintptr_t>(handle);
  if (slot == 0) return std::nullopt;
  if (slot > handles_.size()) {
    violation("a handle the host never made");
  } else if (!handles_[slot - 1].second) {
    violation("a handle used after its scope closed");
  }
  return peek(handle);
}

// Remembers how many handles exist now, so that closing knows which ones came later. Ids count
// upwards and are not reused, so a scope closed twice does not match a newer one.
napi_handle_scope FakeHost::open_scope() {
  const std::uintptr_t id = next_scope_id_++;
  scopes_.emplace_back(id, handles_.size());
  return reinterpret_cast<napi_handle_scope>(id);
}

// Only the innermost scope may close. With any other id the scopes and their handles stay as they
// were.
bool FakeHost::close_scope(napi_handle_scope scope) {
  const auto id = reinterpret_cast<std::uintptr_t>(scope);
  if (scopes_.empty() || scopes_.back().first != id) {
    violation("a handle scope closed out of order");
    return false;
  }
  // If 5 handles existed when the scope opened, its start is 5, so handles 6 and 7 (indexes 5 and
  // 6) die and 1 to 5 stay live.
  for (std::size_t i = scopes_.back().second; i < handles_.size(); ++i) handles_[i].second = false;
  scopes_.pop_back();
  return true;
}

// Closes from the innermost outwards, the only order close_scope accepts, until depth scopes
// remain.
void FakeHost::unwind_scopes(std::size_t depth) {
  while (scopes_.size() > depth)
    close_scope(reinterpret_cast<napi_handle_scope>(scopes_.back().first));
}

// An empty function name marks a refusal that counts calls to all functions together. Counting
// starts at 1 and begins again after clear_log.
void FakeHost::refuse_call(std::size_t nth, napi_status status) {
  refusals_.push_back({{}, nth, status});
}

// Counts only calls to the named function, so nth 2 is its second call whatever else runs in
// between.
void FakeHost::refuse_call(std::string function, std::size_t nth, napi_status status) {
  refusals_.push_back({std::move(function), nth, status});
}

void FakeHost::throw_from(std::string function, std::size_t nth, Throw what) {
  throwers_.push_back({std::move(function), nth, what});
}

// Also drops planned refusals and throws and the reported string length, so plan those after
// clearing, not before. Values, handles, scopes and a pending exception are untouched.
void FakeHost::clear_log() {
  calls_.clear();
  per_function_.clear();
  refusals_.clear();
  throwers_.clear();
  reported_length_.reset();
}

std::vector<std::string> FakeHost::call_texts() const {
  std::vector<std::string> texts;
  for (const auto& call : calls_) texts.push_back(call.text());
  return texts;
}

std::vector<std::string> FakeHost::call_names() const {
  std::vector<std::string> names;
  for (const auto& call : calls_) names.push_back(call.function);
  return names;
}

// The call is logged before anything can stop it, so one that throws still appears in the record,
// with napi_ok as its status because finish is never reached.
FakeHost::Entry FakeHost::enter(const char* function, std::string detail) {
  calls_.push_back({function, std::move(detail), napi_ok});
  // Both counts include this call, which makes nth 1 the first one.
  const std::size_t overall = calls_.size();
  const std::size_t own = ++per_function_[function];
  // Throws are looked at before refusals, so a call planned for both throws.
  for (const auto& thrower : throwers_) {
    if (thrower.function == function && thrower.nth == own) {
      if (thrower.what == Throw::BadAlloc) throw std::bad_alloc();
      throw std::runtime_error("thrown by the fake host");
    }
  }
  // Holds an index rather than a reference, so it still finds its record after calls_ has grown.
  Entry entry{overall - 1, std::nullopt};
  for (const auto& refusal : refusals_) {
    const bool matches = refusal.function.empty()
                             ? refusal.nth == overall
                             : refusal.function == function && refusal.nth == own;
    // There is no break, so the refusal planned last wins. If the third call overall is also the
    // first napi_wrap, refuse_call(3, a) followed by refuse_call("napi_wrap", 1, b) gives b.
    if (matches) entry.refusal = refusal.status;
  }
  return entry;
}

napi_status FakeHost::finish(const Entry& entry, napi_status status) {
  calls_.at(entry.index).status = status;
  return status;
}

// For details known only once the call has done its work, such as the label of a new array.
void FakeHost::note_detail(const Entry& entry, std::string detail) {
  calls_.at(entry.index).detail = std::move(detail);
}

// Ending is Threw when an exception is pending, Returned for a live result, and otherwise stays at
// Outcome's default. The outcome carries ids instead of handles, so it can be read after the scope
// has closed.
Outcome FakeHost::call_function(
    const std::function<napi_value(napi_env, napi_callback_info)>& callback,
    const std::vector<ValueId>& args, std::optional<ValueId> receiver) {
  const napi_handle_scope outer = open_scope();  // the host's own scope around a callback
  // Measured with the outer scope included, so what lies above this depth was opened by the
  // callback and not closed.
  const std::size_t depth = scopes_.size();
  CallInfo info;
  info.receiver = handle(receiver.value_or(undefined_));
  for (const ValueId arg : args) info.args.push_back(handle(arg));

  // The callback info points at a local variable, so it can be used only while the callback runs.
  const napi_value result = callback(env(), reinterpret_cast<napi_callback_info>(&info));

  if (scopes_.size() != depth) {
    violation("handle scopes left open: " + std::to_string(scopes_.size() - depth));
    // This also kills handles made in the leaked scopes. If the result is one of them, resolve
    // below reports it as well and the call does not count as Returned.
    unwind_scopes(depth);
  }
  Outcome outcome;
  // An exception takes precedence over a returned value. It is cleared here so that the next call
  // starts with none pending.
  if (pending) {
    if (result != nullptr) violation("a value returned with an exception pending");
    outcome.ending = Outcome::Ending::Threw;
    outcome.value = *pending;
    pending.reset();
    const Value& thrown = values_.at(outcome.value);
    // Any value can be thrown; message and code are read only from an Error.
    if (thrown.kind == Kind::Error) {
      if (const auto message = property(outcome.value, "message"))
        outcome.message = values_.at(*message).bytes;
      if (const auto code = property(outcome.value, "code")) outcome.code = values_.at(*code).bytes;
    }
  } else if (result != nullptr) {
    if (const auto id = resolve(result)) {
      outcome.ending = Outcome::Ending::Returned;
      outcome.value = *id;
    }
  }
  // Must come after the result is resolved, because closing the scope kills its handle.
  close_scope(outer);
  return outcome;
}

// Calls the add-on's parse callback directly, so no function value has to be created or looked up
// first.
Outcome FakeHost::call_parse(const std::vector<ValueId>& args) {
  return call_function(dsv::parse_callback, args);
}

// Looks at own properties only; look_up adds the walk along the prototypes.
std::optional<ValueId> FakeHost::property(ValueId object, std::string_view name) const {
  const Value& v = values_.at(object);
  if (const auto index = array_index(name)) {
    const auto it = v.elements.find(*index);
    if (it != v.elements.end()) return it->second;
  }
  for (const auto& [key, held] : v.properties)
    if (key == name) return held;
  return std::nullopt;
}

// Reads an array of arrays of strings back as plain text. An empty array and one with a gap both
// give an empty list, so a test that cares about the difference has to check the elements too.
std::vector<std::vector<std::string>> FakeHost::rows(ValueId array) const {
  std::vector<std::vector<std::string>> result;
  for (const auto& [index, row] : values_.at(array).elements) {
    // Indexes must run 0, 1, 2 and so on. With elements 0 and 2, the second step sees index 2
    // while result holds one row, and gives up.
    if (index != result.size()) return {};  // a gap: no row list fits
    std::vector<std::string> fields;
    for (const auto& [column, field] : values_.at(row).elements) {
      if (column != fields.size()) return {};
      fields.push_back(values_.at(field).bytes);
    }
    result.push_back(std::move(fields));
  }
  return result;
}

// Reads rows that are objects. Index-like names come first and the others follow in insertion
// order, as JavaScript lists own keys: "b", "1", "a" come back as 1, b, a. Gaps between such names
// are fine here; only the row indexes must be unbroken.
std::vector<std::vector<std::pair<std::string, std::string>>> FakeHost::named_rows(
    ValueId array) const {
  std::vector<std::vector<std::pair<std::string, std::string>>> result;
  for (const auto& [index, row] : values_.at(array).elements) {
    if (index != result.size()) return {};
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [column, field] : values_.at(row).elements)
      fields.emplace_back(std::to_string(column), values_.at(field).bytes);
    for (const auto& [name, field] : values_.at(row).properties)
      fields.emplace_back(name, values_.at(field).bytes);
    result.push_back(std::move(fields));
  }
  return result;
}

// Produces the text used in log details. Strings appear in full, while objects, arrays, functions
// and errors appear as their label, so contents and cycles do not matter.
std::string FakeHost::describe(ValueId id) const {
  const Value& v = values_.at(id);
  switch (v.kind) {
    case Kind::Undefined: return "undefined";
    case Kind::Null: return "null";
    case Kind::Boolean: return v.boolean ? "true" : "false";
    case Kind::Number: {
      char text[32];
      // %g keeps six significant digits, so 1234567 reads as 1.23457e+06. Compare the value itself
      // where exactness matters.
      std::snprintf(text, sizeof text, "%g", v.number);
      return text;
    }
    case Kind::String: return quote_bytes(v.bytes);
    case Kind::BigInt: return "bigint";
    case Kind::Object:
    case Kind::Array:
    case Kind::Function:
    case Kind::Error: return v.label;
  }
  return "?";
}

}  // namespace fake

// ---- The host's C interface --------------------------------------------

namespace {

using fake::FakeHost;
using fake::Kind;
using fake::ValueId;
using Entry = FakeHost::Entry;

// With no host there is nowhere to report the mistake, so it aborts. With a wrong env it reports a
// violation and carries on with the live host.
FakeHost* host_of(napi_env env) {
  FakeHost* host = FakeHost::current();
  if (host == nullptr) {
    std::fputs("fake host: a napi call with no FakeHost alive\n", stderr);
    std::abort();
  }
  if (reinterpret_cast<FakeHost*>(env) != host) host->violation("a call with a foreign env");
  return host;
}

// Describes a handle for the record; the call itself reports misuse.
std::string seen(const FakeHost& host, napi_value handle) {
  if (handle == nullptr) return "null handle";
  // Uses peek because resolve would report a bad handle here and then again when the call itself
  // checks it.
  const auto id = host.peek(handle);
  return id ? host.describe(*id) : "dead handle";
}

// napi_ok when the handle is live and holds an object of any kind.
napi_status object_status(FakeHost& host, napi_value handle) {
  // After napi_ok the handle is known to be live, which is why callers dereference resolve(object)
  // without another check.
  const auto id = host.resolve(handle);
  if (!id) return napi_invalid_arg;
  return fake::is_object_kind(host.value(*id).kind) ? napi_ok : napi_object_expected;
}

// What a property lookup meets first on the object's prototype chain: a
// throwing trap (from `traps` of that level), the property, or neither.
struct ChainLookup {
  std::optional<napi_status> thrown;
  std::optional<ValueId> found;
};

// The last parameter selects failing_has or failing_get, so both lookups share one walk. At each
// level the trap is tested before the property, but a nearer object that has the property ends the
// walk before a trap further up is reached. Prototypes must form a chain that ends, since nothing
// else stops the loop on a missing name.
ChainLookup look_up(FakeHost& host, napi_value object, const std::string& name,
                    std::map<std::string, napi_status> fake::Value::*traps) {
  for (std::optional<ValueId> at = host.resolve(object); at; at = host.value(*at).prototype) {
    const auto& level_traps = host.value(*at).*traps;
    if (const auto trap = level_traps.find(name); trap != level_traps.end())
      return {trap->second, std::nullopt};
    if (const auto found = host.property(*at, name)) return {std::nullopt, found};
  }
  return {};
}

}  // namespace

extern "C" {

napi_status NAPI_CDECL napi_create_function(napi_env env, const char* utf8name, size_t length,
                                            napi_callback cb, void* data, napi_value* result) {
  // The name and the presence of data only reach the log. The data pointer itself is not kept, and
  // napi_get_cb_info hands out null for it.
  FakeHost& host = *host_of(env);
  std::string detail = utf8name == nullptr ? "null name" : fake::quote_bytes({utf8name, length});
  if (data != nullptr) detail += ", with data";
  return host.answer("napi_create_function", std::move(detail), [&](const Entry&) {
    if (cb == nullptr || result == nullptr) return napi_invalid_arg;
    *result = host.handle(host.make_function(cb));
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_set_named_property(napi_env env, napi_value object,
                                               const char* utf8name, napi_value value) {
  FakeHost& host = *host_of(env);
  const std::string name = utf8name == nullptr ? "" : utf8name;
  std::string detail = seen(host, object) + "." + name + " = " + seen(host, value);
  return host.answer("napi_set_named_property", std::move(detail), [&](const Entry&) {
    // The object is checked before the value and the name, so a call with several bad arguments
    // reports the object's status.
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    const auto held = host.resolve(value);
    if (utf8name == nullptr || !held) return napi_invalid_arg;
    host.set_property(*host.resolve(object), name, *held);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_throw_error(napi_env env, const char* code, const char* msg) {
  FakeHost& host = *host_of(env);
  std::string detail = (code == nullptr ? std::string("no code") : fake::quote_bytes(code)) + ", " +
                       (msg == nullptr ? "null" : fake::quote_bytes(msg));
  return host.answer("napi_throw_error", std::move(detail), [&](const Entry&) {
    if (msg == nullptr) return napi_invalid_arg;
    // The first exception stays; a second throw does not replace it.
    if (host.pending) return napi_pending_exception;
    fake::Value error;
    error.kind = Kind::Error;
    // The error and its strings are made directly in the host, so the log shows one call and no
    // handle is created for them.
    const ValueId id = host.new_value(std::move(error));
    host.set_property(id, "message", host.make_string(msg));
    if (code != nullptr) host.set_property(id, "code", host.make_string(code));
    host.pending = id;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_cb_info(napi_env env, napi_callback_info cbinfo, size_t* argc,
                                        napi_value* argv, napi_value* this_arg, void** data) {
  FakeHost& host = *host_of(env);
  std::string detail = "room " + (argc == nullptr ? std::string("none") : std::to_string(*argc));
  if (data != nullptr) detail += ", data asked";
  return host.answer("napi_get_cb_info", std::move(detail), [&](const Entry&) {
    if (cbinfo == nullptr) return napi_invalid_arg;
    // Undoes the cast made in call_function, whose local CallInfo this is.
    const auto& info = *reinterpret_cast<const fake::CallInfo*>(cbinfo);
    // argc is the room in argv on entry and the real argument count on return. With room 3 and one
    // argument, argv gets that argument and two undefined handles, and argc becomes 1. With room 1
    // and three arguments, only the first is copied and argc becomes 3. The loop has to finish
    // before argc is overwritten.
    if (argc != nullptr) {
      for (std::size_t i = 0; i < *argc && argv != nullptr; ++i)
        argv[i] = i < info.args.size() ? info.args[i] : host.handle(host.undefined());
      *argc = info.args.size();
    }
    if (this_arg != nullptr) *this_arg = info.receiver;
    if (data != nullptr) *data = nullptr;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_value_string_utf8(napi_env env, napi_value value, char* buf,
                                                  size_t bufsize, size_t* result) {
  FakeHost& host = *host_of(env);
  std::string detail =
      seen(host, value) + (buf == nullptr ? ", measure" : ", copy " + std::to_string(bufsize));
  return host.answer("napi_get_value_string_utf8", std::move(detail), [&](const Entry&) {
    const auto id = host.resolve(value);
    if (!id) return napi_invalid_arg;
    const fake::Value& v = host.value(*id);
    if (v.kind != Kind::String) return napi_string_expected;
    // A null buffer asks for the length in bytes, without the NUL. reported_length() can replace
    // the true size here but not in the copy below, so a test can make the two steps disagree.
    if (buf == nullptr) {
      if (result == nullptr) return napi_invalid_arg;
      *result = host.reported_length().value_or(v.bytes.size());
      return napi_ok;
    }
    // One byte is kept for the NUL: "hello" with bufsize 4 copies "hel", ends it and reports 3.
    // With bufsize 0 nothing is written and the length is 0.
    const std::size_t copied = bufsize == 0 ? 0 : std::min(v.bytes.size(), bufsize - 1);
    if (bufsize > 0) {
      std::memcpy(buf, v.bytes.data(), copied);
      buf[copied] = '\0';
    }
    if (result != nullptr) *result = copied;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_array(napi_env env, napi_value* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_create_array", {}, [&](const Entry& entry) {
    if (result == nullptr) return napi_invalid_arg;
    // The label is given when the value is created, so the log detail can only be filled in
    // afterwards.
    const ValueId id = host.make_array_value();
    host.note_detail(entry, host.describe(id));
    *result = host.handle(id);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_error(napi_env env, napi_value code, napi_value msg,
                                         napi_value* result) {
  FakeHost& host = *host_of(env);
  std::string detail = "code " + seen(host, code) + ", message " + seen(host, msg);
  return host.answer("napi_create_error", std::move(detail), [&](const Entry&) {
    const auto message = host.resolve(msg);
    if (!message || result == nullptr) return napi_invalid_arg;
    if (host.value(*message).kind != Kind::String) return napi_string_expected;
    // The code is optional, but when present it must be a string. Both arguments are checked
    // before the error is made, so a refused call uses up no error label.
    std::optional<ValueId> code_id;
    if (code != nullptr) {
      code_id = host.resolve(code);
      if (!code_id) return napi_invalid_arg;
      if (host.value(*code_id).kind != Kind::String) return napi_string_expected;
    }
    fake::Value error;
    error.kind = Kind::Error;
    const ValueId id = host.new_value(std::move(error));
    host.set_property(id, "message", *message);
    if (code_id) host.set_property(id, "code", *code_id);
    *result = host.handle(id);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_string_utf8(napi_env env, const char* str, size_t length,
                                               napi_value* result) {
  FakeHost& host = *host_of(env);
  const bool automatic = length == NAPI_AUTO_LENGTH;
  // Reported as a violation, but the string is still measured to its NUL and created, so the call
  // itself can succeed.
  if (automatic) host.violation("NAPI_AUTO_LENGTH passed for a string");
  const std::string_view bytes = str == nullptr ? std::string_view{}
                                 : automatic    ? std::string_view(str)
                                                : std::string_view(str, length);
  return host.answer("napi_create_string_utf8", fake::quote_bytes(bytes), [&](const Entry&) {
    // A null pointer is accepted only with length 0, and then gives an empty string.
    if (result == nullptr || (str == nullptr && length != 0)) return napi_invalid_arg;
    // The limit is inclusive: with a limit of 4, "abcd" is created and "abcde" fails. It lets a
    // test reach the engine's string size failure with small input.
    if (host.max_string_bytes() && bytes.size() > *host.max_string_bytes())
      return napi_generic_failure;
    *result = host.handle(host.make_string(bytes));
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_throw(napi_env env, napi_value error) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_throw", seen(host, error), [&](const Entry&) {
    const auto id = host.resolve(error);
    if (!id) return napi_invalid_arg;
    // Checked after the handle, so a bad handle gives napi_invalid_arg even while an exception is
    // pending.
    if (host.pending) return napi_pending_exception;
    host.pending = *id;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_typeof(napi_env env, napi_value value, napi_valuetype* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_typeof", seen(host, value), [&](const Entry&) {
    const auto id = host.resolve(value);
    if (!id || result == nullptr) return napi_invalid_arg;
    // Arrays and errors count as plain objects, as typeof does in JavaScript, and functions have
    // their own type. A new Kind needs a case here, or *result would stay unwritten while the call
    // returns napi_ok.
    switch (host.value(*id).kind) {
      case Kind::Undefined: *result = napi_undefined; break;
      case Kind::Null: *result = napi_null; break;
      case Kind::Boolean: *result = napi_boolean; break;
      case Kind::Number: *result = napi_number; break;
      case Kind::String: *result = napi_string; break;
      case Kind::BigInt: *result = napi_bigint; break;
      case Kind::Function: *result = napi_function; break;
      case Kind::Object:
      case Kind::Array:
      case Kind::Error: *result = napi_object; break;
    }
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_has_named_property(napi_env env, napi_value object,
                                               const char* utf8name, bool* result) {
  FakeHost& host = *host_of(env);
  const std::string name = utf8name == nullptr ? "" : utf8name;
  return host.answer("napi_has_named_property", seen(host, object) + "." + name, [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    if (utf8name == nullptr || result == nullptr) return napi_invalid_arg;
    // The `in` operator: own keys, then the prototype chain.
    const ChainLookup lookup = look_up(host, object, name, &fake::Value::failing_has);
    // A trap's status is returned as it is and *result stays unwritten.
    if (lookup.thrown) return *lookup.thrown;
    *result = lookup.found.has_value();
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_named_property(napi_env env, napi_value object,
                                               const char* utf8name, napi_value* result) {
  FakeHost& host = *host_of(env);
  const std::string name = utf8name == nullptr ? "" : utf8name;
  return host.answer("napi_get_named_property", seen(host, object) + "." + name, [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    if (utf8name == nullptr || result == nullptr) return napi_invalid_arg;
    // Unlike napi_has_named_property, a missing name is a success that yields undefined, so this
    // call alone cannot tell a missing property from one set to undefined.
    const ChainLookup lookup = look_up(host, object, name, &fake::Value::failing_get);
    if (lookup.thrown) return *lookup.thrown;
    *result = host.handle(lookup.found ? *lookup.found : host.undefined());
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_value_bool(napi_env env, napi_value value, bool* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_get_value_bool", seen(host, value), [&](const Entry&) {
    const auto id = host.resolve(value);
    if (!id || result == nullptr) return napi_invalid_arg;
    // No conversion to boolean takes place: the number 1 is refused, not read as true.
    if (host.value(*id).kind != Kind::Boolean) return napi_boolean_expected;
    *result = host.value(*id).boolean;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_set_element(napi_env env, napi_value object, uint32_t index,
                                        napi_value value) {
  FakeHost& host = *host_of(env);
  std::string detail =
      seen(host, object) + "[" + std::to_string(index) + "] = " + seen(host, value);
  return host.answer("napi_set_element", std::move(detail), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    const auto held = host.resolve(value);
    if (!held) return napi_invalid_arg;
    // Works on any object kind and replaces an element already there. Indexes may be set in any
    // order and leave gaps, which rows() answers with an empty list.
    host.mutable_value(*host.resolve(object)).elements[index] = *held;
    return napi_ok;
  });
}

// Any key is converted to a property key in JavaScript; the add-on only
// passes strings, so anything else is refused.
napi_status NAPI_CDECL napi_set_property(napi_env env, napi_value object, napi_value key,
                                         napi_value value) {
  FakeHost& host = *host_of(env);
  std::string detail = seen(host, object) + "[" + seen(host, key) + "] = " + seen(host, value);
  return host.answer("napi_set_property", std::move(detail), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    const auto name = host.resolve(key);
    const auto held = host.resolve(value);
    if (!name || !held) return napi_invalid_arg;
    if (host.value(*name).kind != Kind::String) return napi_name_expected;
    // Goes through set_property, so the string key "17" lands in elements, not among the named
    // properties.
    host.set_property(*host.resolve(object), host.value(*name).bytes, *held);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_open_handle_scope(napi_env env, napi_handle_scope* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_open_handle_scope", {}, [&](const Entry& entry) {
    // Tested before the scope is opened; otherwise a scope would stay open that the caller has no
    // way to close.
    if (result == nullptr) return napi_invalid_arg;
    *result = host.open_scope();
    // The same number appears when the scope is closed, so opens and closes can be paired in the
    // log.
    host.note_detail(entry, "scope#" + std::to_string(reinterpret_cast<std::uintptr_t>(*result)));
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_close_handle_scope(napi_env env, napi_handle_scope scope) {
  FakeHost& host = *host_of(env);
  std::string detail = "scope#" + std::to_string(reinterpret_cast<std::uintptr_t>(scope));
  return host.answer("napi_close_handle_scope", std::move(detail), [&](const Entry&) {
    if (scope == nullptr) return napi_invalid_arg;
    // With no scope open only the status reports the mistake. A wrong scope while others are open
    // is also recorded as a violation by close_scope.
    if (host.open_scope_count() == 0) return napi_handle_scope_mismatch;
    if (!host.close_scope(scope)) return napi_handle_scope_mismatch;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_undefined(napi_env env, napi_value* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_get_undefined", {}, [&](const Entry&) {
    if (result == nullptr) return napi_invalid_arg;
    *result = host.handle(host.undefined());
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_null(napi_env env, napi_value* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_get_null", {}, [&](const Entry&) {
    if (result == nullptr) return napi_invalid_arg;
    *result = host.handle(host.null());
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_value_double(napi_env env, napi_value value, double* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_get_value_double", seen(host, value), [&](const Entry&) {
    const auto id = host.resolve(value);
    if (!id || result == nullptr) return napi_invalid_arg;
    // Strings and booleans are refused instead of being converted to a number.
    if (host.value(*id).kind != Kind::Number) return napi_number_expected;
    *result = host.value(*id).number;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_object(napi_env env, napi_value* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_create_object", {}, [&](const Entry& entry) {
    if (result == nullptr) return napi_invalid_arg;
    const ValueId id = host.make_object();
    host.note_detail(entry, host.describe(id));
    *result = host.handle(id);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_array_with_length(napi_env env, size_t length,
                                                     napi_value* result) {
  FakeHost& host = *host_of(env);
  // The length goes into the log only. The array starts without elements, so slots that are never
  // filled do not show up in rows().
  return host.answer("napi_create_array_with_length", std::to_string(length), [&](const Entry&) {
    if (result == nullptr) return napi_invalid_arg;
    *result = host.handle(host.make_array_value());
    return napi_ok;
  });
}

// Values become own properties (or elements) in order; methods become functions.
napi_status NAPI_CDECL napi_define_properties(napi_env env, napi_value object, size_t count,
                                              const napi_property_descriptor* properties) {
  FakeHost& host = *host_of(env);
  std::string detail = seen(host, object) + ", " + std::to_string(count);
  return host.answer("napi_define_properties", std::move(detail), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    if (count > 0 && properties == nullptr) return napi_invalid_arg;
    const ValueId target = *host.resolve(object);
    // Works through the descriptors in turn with no rollback: if the third one is bad, the first
    // two stay defined.
    for (std::size_t i = 0; i < count; ++i) {
      const napi_property_descriptor& p = properties[i];
      std::string name;
      // utf8name wins over name when both are given. The name handle must hold a string.
      if (p.utf8name != nullptr) {
        name = p.utf8name;
      } else {
        const auto key = host.resolve(p.name);
        if (!key) return napi_invalid_arg;
        if (host.value(*key).kind != Kind::String) return napi_name_expected;
        name = host.value(*key).bytes;
      }
      std::optional<ValueId> value;
      // A method wins over a value. Other descriptor fields are not read, so an entry with neither
      // of these two is refused as an invalid argument.
      if (p.method != nullptr)
        value = host.make_function(p.method);
      else if (p.value != nullptr)
        value = host.resolve(p.value);
      if (!value) return napi_invalid_arg;
      host.set_property(target, name, *value);
    }
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_wrap(napi_env env, napi_value object, void* native,
                                 napi_finalize finalize, void* hint, napi_ref* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_wrap", seen(host, object), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    const ValueId id = *host.resolve(object);
    // An object can be wrapped once, and asking for a reference through result is not supported;
    // both give napi_invalid_arg.
    if (result != nullptr || host.wrapped.count(id) != 0) return napi_invalid_arg;
    // The finalizer and its hint are kept for finalize_wrapped, which hands them the native
    // pointer later.
    host.wrapped[id] = {native, finalize, hint};
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_unwrap(napi_env env, napi_value object, void** result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_unwrap", seen(host, object), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    // The entry stays in wrapped, so the caller only borrows the pointer and its finalizer will
    // still run.
    const auto found = host.wrapped.find(*host.resolve(object));
    if (found == host.wrapped.end() || result == nullptr) return napi_invalid_arg;
    *result = found->second.native;
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_create_reference(napi_env env, napi_value value, uint32_t,
                                             napi_ref* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_create_reference", seen(host, value), [&](const Entry&) {
    const auto id = host.resolve(value);
    if (!id || result == nullptr) return napi_invalid_arg;
    // References hold the id and not the handle, so they outlive the scope they were made in. The
    // returned ref is the slot number from 1, and the initial count is ignored.
    host.references.emplace_back(*id);
    *result = reinterpret_cast<napi_ref>(host.references.size());
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_get_reference_value", {}, [&](const Entry&) {
    const auto slot = reinterpret_cast<std::uintptr_t>(ref);
    // Rejects null, numbers never given out and references already deleted. On success the handle
    // is a fresh one in the current scope.
    if (slot == 0 || slot > host.references.size() || !host.references[slot - 1] ||
        result == nullptr)
      return napi_invalid_arg;
    *result = host.handle(*host.references[slot - 1]);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_delete_reference(napi_env env, napi_ref ref) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_delete_reference", {}, [&](const Entry&) {
    const auto slot = reinterpret_cast<std::uintptr_t>(ref);
    if (slot == 0 || slot > host.references.size() || !host.references[slot - 1])
      return napi_invalid_arg;
    // The slot is emptied but not erased, because erasing would shift the numbers of later
    // references. Deleting the same one again gives napi_invalid_arg.
    host.references[slot - 1].reset();
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_get_element(napi_env env, napi_value object, uint32_t index,
                                        napi_value* result) {
  FakeHost& host = *host_of(env);
  std::string detail = seen(host, object) + "[" + std::to_string(index) + "]";
  return host.answer("napi_get_element", std::move(detail), [&](const Entry&) {
    if (const napi_status status = object_status(host, object); status != napi_ok) return status;
    if (result == nullptr) return napi_invalid_arg;
    // Reads the object's own elements only, without prototypes or traps. A missing index gives
    // undefined and napi_ok.
    const auto& elements = host.value(*host.resolve(object)).elements;
    const auto found = elements.find(index);
    *result = host.handle(found == elements.end() ? host.undefined() : found->second);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_add_env_cleanup_hook(napi_env env, napi_cleanup_hook fun, void* arg) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_add_env_cleanup_hook", {}, [&](const Entry&) {
    if (fun == nullptr) return napi_invalid_arg;
    // The same pair may be added more than once and then runs that many times.
    host.cleanup_hooks.emplace_back(fun, arg);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_remove_env_cleanup_hook(napi_env env, napi_cleanup_hook fun,
                                                    void* arg) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_remove_env_cleanup_hook", {}, [&](const Entry&) {
    auto& hooks = host.cleanup_hooks;
    // Both function and argument must match. Of equal pairs the one added first goes, and a pair
    // that is not there is still napi_ok.
    const auto found = std::find(hooks.begin(), hooks.end(), std::make_pair(fun, arg));
    if (found != hooks.end()) hooks.erase(found);
    return napi_ok;
  });
}

napi_status NAPI_CDECL napi_is_exception_pending(napi_env env, bool* result) {
  FakeHost& host = *host_of(env);
  return host.answer("napi_is_exception_pending", {}, [&](const Entry&) {
    // Only looks; the exception stays pending until call_function collects it.
    if (result == nullptr) return napi_invalid_arg;
    *result = host.pending.has_value();
    return napi_ok;
  });
}

}  // extern "C"
