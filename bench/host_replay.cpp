// A stand-in add-on for measuring the host's share of parse(): replay(path,
// header) splits the whole file first, untimed, then makes the host calls
// parse() makes for it, in the same order (a handle scope, the row, each
// field's string and its property or element, the row's element; in header
// mode one key per header name after the header's scope), and returns
// { rows, ns } with the time of those calls alone.
#include <node_api.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parsing/row_walker.h"

namespace {

struct Field {
  std::uint64_t start;
  std::uint64_t length;
};

// Every line's fields, end to end; line n owns fields [line_ends[n-1], line_ends[n]).
struct SplitFile {
  std::string bytes;
  std::vector<Field> fields;
  std::vector<std::size_t> line_ends;
  std::vector<std::string> header_names;
};

// Keeps every field and header name, through the same row rules as parse().
struct SplitSink {
  struct Row {};
  SplitFile& file;

  dsv::Status begin_row(Row&) { return {}; }
  dsv::Status indexed_field(Row&, std::uint32_t, std::string_view field) { return keep(field); }
  dsv::Status named_field(Row&, std::uint64_t, std::string_view field) { return keep(field); }
  dsv::Status place_row(Row&, std::uint32_t) { return end_line(); }
  dsv::Status drop_row(Row&) { return end_line(); }
  void header_name(std::string_view name) { file.header_names.emplace_back(name); }

  dsv::Status keep(std::string_view field) {
    file.fields.push_back({file.bytes.size(), field.size()});
    file.bytes.append(field);
    return {};
  }
  dsv::Status end_line() {
    file.line_ends.push_back(file.fields.size());
    return {};
  }
};

bool split_file(const char* path, bool header_mode, SplitFile& file) {
  auto walker = dsv::RowWalker::open(path, {.header_mode = header_mode});
  if (!walker) return false;
  SplitSink sink{file};
  return static_cast<bool>(walker.value().walk(sink));
}

#define REPLAY_CHECK(call)                              \
  do {                                                  \
    if ((call) != napi_ok) {                            \
      napi_throw_error(env, nullptr, "replay: " #call); \
      return nullptr;                                   \
    }                                                   \
  } while (0)

napi_value make_rows(napi_env env, const SplitFile& file, bool header_mode) {
  napi_value result = nullptr;
  REPLAY_CHECK(napi_create_array(env, &result));
  std::vector<napi_value> keys;
  std::size_t first = 0;
  for (std::size_t n = 0; n < file.line_ends.size(); ++n) {
    const std::size_t end = file.line_ends[n];
    napi_handle_scope scope = nullptr;
    REPLAY_CHECK(napi_open_handle_scope(env, &scope));
    napi_value row = nullptr;
    REPLAY_CHECK(napi_create_array(env, &row));
    if (!header_mode || n > 0) {
      for (std::size_t f = first; f < end; ++f) {
        napi_value string = nullptr;
        REPLAY_CHECK(napi_create_string_utf8(env, file.bytes.data() + file.fields[f].start,
                                             file.fields[f].length, &string));
        const std::size_t column = f - first;
        if (header_mode) {
          REPLAY_CHECK(napi_set_property(env, row, keys[column], string));
        } else {
          REPLAY_CHECK(napi_set_element(env, row, static_cast<std::uint32_t>(column), string));
        }
      }
      const std::size_t index = header_mode ? n - 1 : n;
      REPLAY_CHECK(napi_set_element(env, result, static_cast<std::uint32_t>(index), row));
    }
    REPLAY_CHECK(napi_close_handle_scope(env, scope));
    if (header_mode && n == 0) {
      keys.resize(file.header_names.size());
      for (std::size_t c = 0; c < keys.size(); ++c)
        REPLAY_CHECK(napi_create_string_utf8(env, file.header_names[c].data(),
                                             file.header_names[c].size(), &keys[c]));
    }
    first = end;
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

  SplitFile file;
  if (!split_file(path, header_mode, file)) {
    napi_throw_error(env, nullptr, "replay: cannot read the file");
    return nullptr;
  }
  const auto start = std::chrono::steady_clock::now();
  napi_value rows = make_rows(env, file, header_mode);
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
