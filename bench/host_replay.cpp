// A stand-in add-on for measuring the host's share of parse(): replay(path,
// header) walks the whole file first, untimed, writing down each call the
// row walker makes of its sink; then it makes those calls again of a
// RowBuilder, so the host calls and their order are parse()'s own, and
// returns { rows, ns } with the time of that second pass alone.
#include <node_api.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/row_builder.h"
#include "parsing/row_walker.h"

namespace {

// One call of a sink, with the text it was given kept in `SinkCalls::bytes`.
struct SinkCall {
  enum class Kind : std::uint8_t {
    BeginRow,
    AddIndexedField,
    AddNamedField,
    PlaceRow,
    DropHeaderRow,
    AddHeaderName,
  };
  Kind kind;
  std::uint64_t number;  // the column or the index; 0 when the call has none
  std::size_t start;     // the text in `bytes`
  std::size_t length;
};

// A sink that writes the calls down in the order the walker makes them.
struct SinkCalls {
  struct Row {};
  std::string bytes;
  std::vector<SinkCall> calls;

  dsv::Status begin_row(Row&) { return note(SinkCall::Kind::BeginRow); }
  dsv::Status add_indexed_field(Row&, std::uint32_t column, std::string_view field) {
    return note(SinkCall::Kind::AddIndexedField, column, field);
  }
  dsv::Status add_named_field(Row&, std::uint64_t column, std::string_view field) {
    return note(SinkCall::Kind::AddNamedField, column, field);
  }
  dsv::Status place_row(Row&, std::uint32_t index) { return note(SinkCall::Kind::PlaceRow, index); }
  dsv::Status drop_header_row(Row&) { return note(SinkCall::Kind::DropHeaderRow); }
  void add_header_name(std::string_view name) {
    (void)note(SinkCall::Kind::AddHeaderName, 0, name);
  }

  dsv::Status note(SinkCall::Kind kind, std::uint64_t number = 0, std::string_view text = {}) {
    calls.push_back({kind, number, bytes.size(), text.size()});
    bytes.append(text);
    return {};
  }
};

// The same calls of `sink`, each row made afresh at its begin_row, as the
// walker makes it at each line.
template <dsv::RowSink Sink>
dsv::Status make_calls_again(const SinkCalls& recorded, Sink& sink) {
  std::optional<typename Sink::Row> row;
  for (const SinkCall& call : recorded.calls) {
    const std::string_view text(recorded.bytes.data() + call.start, call.length);
    const auto index = static_cast<std::uint32_t>(call.number);
    switch (call.kind) {
      case SinkCall::Kind::BeginRow:
        row.emplace();
        DSV_TRY(sink.begin_row(*row));
        break;
      case SinkCall::Kind::AddIndexedField:
        DSV_TRY(sink.add_indexed_field(*row, index, text));
        break;
      case SinkCall::Kind::AddNamedField:
        DSV_TRY(sink.add_named_field(*row, call.number, text));
        break;
      case SinkCall::Kind::PlaceRow: DSV_TRY(sink.place_row(*row, index)); break;
      case SinkCall::Kind::DropHeaderRow: DSV_TRY(sink.drop_header_row(*row)); break;
      case SinkCall::Kind::AddHeaderName: sink.add_header_name(text); break;
    }
  }
  return {};
}

bool record_walk(const char* path, bool header_mode, SinkCalls& recorded) {
  auto walker = dsv::RowWalker::open(path, {.header_mode = header_mode});
  if (!walker) return false;
  return static_cast<bool>(walker.value().walk(recorded));
}

#define REPLAY_CHECK(call)                              \
  do {                                                  \
    if ((call) != napi_ok) {                            \
      napi_throw_error(env, nullptr, "replay: " #call); \
      return nullptr;                                   \
    }                                                   \
  } while (0)

napi_value make_rows(napi_env env, const SinkCalls& recorded) {
  napi_value result = nullptr;
  REPLAY_CHECK(napi_create_array(env, &result));
  dsv::RowBuilder builder(env, result);
  const dsv::Status status = make_calls_again(recorded, builder);
  if (!status) {
    napi_throw_error(env, nullptr, ("replay: " + status.error().reason).c_str());
    return nullptr;
  }
  return result;
}

napi_value replay_checked(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  napi_value args[2] = {};
  REPLAY_CHECK(napi_get_cb_info(env, info, &argc, args, nullptr, nullptr));
  char path[4096];
  std::size_t path_length = 0;
  REPLAY_CHECK(napi_get_value_string_utf8(env, args[0], path, sizeof path, &path_length));
  bool header_mode = true;
  REPLAY_CHECK(napi_get_value_bool(env, args[1], &header_mode));

  SinkCalls recorded;
  if (!record_walk(path, header_mode, recorded)) {
    napi_throw_error(env, nullptr, "replay: cannot read the file");
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  napi_value rows = make_rows(env, recorded);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  if (rows == nullptr) return nullptr;

  napi_value outcome = nullptr;
  napi_value ns = nullptr;
  REPLAY_CHECK(napi_create_object(env, &outcome));
  REPLAY_CHECK(napi_create_double(
      env,
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
      &ns));
  REPLAY_CHECK(napi_set_named_property(env, outcome, "rows", rows));
  REPLAY_CHECK(napi_set_named_property(env, outcome, "ns", ns));
  return outcome;
}

// No C++ exception may reach the host.
napi_value replay(napi_env env, napi_callback_info info) {
  try {
    return replay_checked(env, info);
  } catch (...) {
    napi_throw_error(env, nullptr, "replay: out of memory");
    return nullptr;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(
    napi_env env, napi_value exports) {
  napi_value function = nullptr;
  REPLAY_CHECK(napi_create_function(env, "replay", 6, replay, nullptr, &function));
  REPLAY_CHECK(napi_set_named_property(env, exports, "replay", function));
  return exports;
}
