// A whole call of parse() through the fake Node-API host, on a real file,
// against a model of the rows built from the file's bytes alone: lines cut
// at LF, CR LF dropped, the first ill-formed line, NUL-holding header name or
// (with a limit on the host's strings) too long field or header name that is
// used ending the call, fields split by the naive splitter, or with quoting
// the records of quoted_model.h. The same file read through a row source,
// in batches, gives the model's rows and then its error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/row_source_callbacks.h"
#include "fake_host.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "line_model.h"
#include "quoted_model.h"
#include "reference_split.h"
#include "utf8_reference.h"

namespace {

// The content goes to one temporary file, rewritten for every input.
class ScratchFile {
 public:
  ScratchFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/dsv-fuzz-XXXXXX";
    descriptor_ = ::mkstemp(path_.data());
    FUZZ_CHECK(descriptor_ >= 0);
  }
  ~ScratchFile() {
    ::close(descriptor_);
    ::unlink(path_.c_str());
  }
  void write(std::string_view content) {
    FUZZ_CHECK(::ftruncate(descriptor_, 0) == 0);
    FUZZ_CHECK(::pwrite(descriptor_, content.data(), content.size(), 0) ==
               static_cast<ssize_t>(content.size()));
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int descriptor_ = -1;
};

using NamedRow = std::map<std::string, std::string>;

struct Model {
  std::optional<std::string> error;  // the message of the GenericFailure that ends the call
  std::vector<std::vector<std::string>> rows;  // no-header mode
  std::vector<NamedRow> named_rows;            // header mode
};

std::vector<std::string> fields_of(std::string_view line, std::string_view separator) {
  std::vector<std::string> fields;
  for (const auto& span : dsv_fuzz::reference_split(line, separator))
    fields.emplace_back(line.substr(span.offset, span.length));
  return fields;
}

std::string without_boms(std::string name) {
  while (name.starts_with("\xEF\xBB\xBF")) name.erase(0, 3);
  return name;
}

// The longest string the host makes when its strings are limited; longer
// than every reason the call can throw.
constexpr std::size_t kStringLimit = 72;

// Why a used field fails, in the order the call meets the causes.
std::optional<std::string> field_error(const std::string& field, const std::string* name,
                                       std::size_t column, bool limited) {
  if (limited && field.size() > kStringLimit) return "";  // its string is refused
  if (name == nullptr) return std::nullopt;
  if (const std::size_t nul = name->find('\0'); nul != std::string::npos)
    return "nul byte found in provided data at position: " + std::to_string(nul);
  if (limited && name->size() > kStringLimit)
    return "header name at column index " + std::to_string(column) + " is too long (" +
           std::to_string(name->size()) + " bytes)";
  return std::nullopt;
}

// The file's records as fields, and the error that ends them, if any.
dsv_fuzz::QuotedModel records_of(std::string_view content, std::string_view separator,
                                 std::optional<char> quote) {
  if (quote) return dsv_fuzz::QuotedModelWalk(content, separator, *quote).run();
  dsv_fuzz::QuotedModel records;
  for (const dsv_fuzz::ModelLine& line : dsv_fuzz::model_lines(content)) {
    if (!line.valid) {
      records.error = "stream did not contain valid UTF-8";
      break;
    }
    records.records.push_back(fields_of(line.text, separator));
  }
  return records;
}

Model model_of(std::string_view content, std::string_view separator, bool header_mode, bool limited,
               std::optional<char> quote) {
  Model model;
  std::vector<std::string> names;
  const dsv_fuzz::QuotedModel records = records_of(content, separator, quote);
  for (std::size_t index = 0; index < records.records.size(); ++index) {
    const std::vector<std::string>& fields = records.records[index];
    if (!header_mode) {
      for (std::size_t c = 0; c < fields.size(); ++c) {
        if (auto error = field_error(fields[c], nullptr, c, limited)) {
          model.error = std::move(error);
          return model;
        }
      }
      model.rows.push_back(fields);
    } else if (index == 0) {
      for (const auto& field : fields) names.push_back(without_boms(field));
    } else {
      NamedRow row;
      for (std::size_t c = 0; c < fields.size() && c < names.size(); ++c) {
        if (auto error = field_error(fields[c], &names[c], c, limited)) {
          model.error = std::move(error);
          return model;
        }
        row[names[c]] = fields[c];
      }
      model.named_rows.push_back(std::move(row));
    }
  }
  model.error = records.error;
  return model;
}

void check_returned(fake::FakeHost& host, const fake::Outcome& outcome, const Model& want,
                    bool header_mode) {
  FUZZ_CHECK(outcome.returned());
  const std::size_t count = header_mode ? want.named_rows.size() : want.rows.size();
  FUZZ_CHECK(host.value(outcome.value).elements.size() == count);
  if (!header_mode) {
    if (host.rows(outcome.value) != want.rows) FUZZ_FAIL("the rows differ from the model");
    return;
  }
  const auto got = host.named_rows(outcome.value);
  FUZZ_CHECK(got.size() == count);
  for (std::size_t i = 0; i < count; ++i) {
    const NamedRow row(got[i].begin(), got[i].end());
    FUZZ_CHECK(row.size() == got[i].size());  // a name set twice is one property
    if (row != want.named_rows[i]) {
      std::fprintf(stderr, "  row %zu\n", i);
      FUZZ_FAIL("a named row differs from the model");
    }
  }
}

using MakeArgs = std::function<std::vector<fake::ValueId>(fake::FakeHost&)>;

// Every batch of a row source over the file, until the end or the error.
void check_source(const MakeArgs& make_args, const Model& want, bool header_mode, bool limited,
                  std::size_t batch_size) {
  fake::FakeHost host;
  if (limited) host.limit_string_length(kStringLimit);
  const fake::Outcome opened = host.call_function(dsv::open_rows_callback, make_args(host));
  FUZZ_CHECK(opened.returned());
  const auto next = host.property(opened.value, "next");
  FUZZ_CHECK(next.has_value());
  std::vector<std::vector<std::string>> rows;
  std::vector<NamedRow> named_rows;
  for (;;) {
    const fake::Outcome batch =
        host.call_function(host.value(*next).callback,
                           {host.make_number(static_cast<double>(batch_size))}, opened.value);
    if (batch.threw()) {
      FUZZ_CHECK(want.error && batch.code == "GenericFailure" && batch.message == *want.error);
      break;
    }
    FUZZ_CHECK(batch.returned());
    const std::size_t count = host.value(batch.value).elements.size();
    FUZZ_CHECK(count <= batch_size);
    if (count == 0) {
      FUZZ_CHECK(!want.error);
      break;
    }
    for (auto& row : host.rows(batch.value)) rows.push_back(std::move(row));
    for (const auto& row : host.named_rows(batch.value))
      named_rows.emplace_back(row.begin(), row.end());
  }
  FUZZ_CHECK(host.violations().empty());
  if (header_mode && named_rows != want.named_rows) FUZZ_FAIL("the source's rows differ");
  if (!header_mode && rows != want.rows) FUZZ_FAIL("the source's rows differ");
}

const std::vector<std::string> kThrowCalls = {"napi_create_string_utf8", "napi_create_string_utf8",
                                              "napi_create_error", "napi_throw"};

// A refused key ends the call only at the first field stored under it:
// the call runs as the good one did up to that field's string, then only
// closes scopes and throws. If no field uses it, the rows are the good ones.
void check_refused_key(fake::FakeHost& host, const fake::Outcome& outcome,
                       const std::vector<std::string>& good_calls, std::size_t nth,
                       std::size_t column, const Model& want, bool header_mode) {
  if (outcome.returned()) {
    check_returned(host, outcome, want, header_mode);
    return;
  }
  const std::string reason = "header name at column index " + std::to_string(column);
  FUZZ_CHECK(outcome.code == "GenericFailure" && outcome.message.starts_with(reason));
  std::vector<std::string> calls = host.call_names();
  FUZZ_CHECK(calls.size() >= kThrowCalls.size() &&
             std::equal(kThrowCalls.begin(), kThrowCalls.end(), calls.end() - 4));
  calls.resize(calls.size() - 4);
  while (!calls.empty() && calls.back() == "napi_close_handle_scope") calls.pop_back();
  FUZZ_CHECK(calls.size() > nth && calls.size() <= good_calls.size());
  FUZZ_CHECK(std::equal(calls.begin(), calls.end(), good_calls.begin()));
  FUZZ_CHECK(calls.back() == "napi_create_string_utf8");
}

// A call whose good run returned, run again with its nth host call refused:
// it must throw that status with an empty message, then make no host call
// but closing scopes and the four calls that throw.
void check_refused(const MakeArgs& make_args, const std::vector<std::string>& good_calls,
                   std::size_t nth, int status, const Model& want, bool header_mode, bool limited) {
  fake::FakeHost host;
  if (limited) host.limit_string_length(kStringLimit);
  const auto args = make_args(host);
  host.refuse_call(nth, static_cast<napi_status>(status));
  const fake::Outcome outcome = host.call_parse(args);
  const std::string& refused = good_calls[nth - 1];
  FUZZ_CHECK(host.violations().empty() || refused == "napi_close_handle_scope");
  if (header_mode) {
    const auto [first_key, keys_end] = fake::header_key_calls(good_calls);
    if (nth - 1 >= first_key && nth - 1 < keys_end) {
      check_refused_key(host, outcome, good_calls, nth, nth - 1 - first_key, want, header_mode);
      return;
    }
  }
  FUZZ_CHECK(outcome.threw());
  // A refused napi_get_cb_info is not looked at: the null path handle then
  // fails its fetch, which the fake reports as InvalidArg.
  const std::string code = refused == "napi_get_cb_info"
                               ? "InvalidArg"
                               : fake::code_for(static_cast<napi_status>(status));
  if (outcome.code != code || !outcome.message.empty()) {
    std::fprintf(stderr, "  call %zu (%s) refused with %d: code %s, message %s\n", nth,
                 refused.c_str(), status, outcome.code.value_or("none").c_str(),
                 outcome.message.c_str());
    FUZZ_FAIL("a refused call does not end the call with its status");
  }
  // A refused close leaves its scope open in the host; nothing else may.
  const std::vector<std::string> allowed =
      refused == "napi_close_handle_scope" ? std::vector<std::string>{"handle scopes left open: 1"}
                                           : std::vector<std::string>{};
  FUZZ_CHECK(host.violations() == allowed);
  if (refused == "napi_get_cb_info") return;
  std::vector<std::string> after = host.call_names();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(nth));
  while (!after.empty() && after.front() == "napi_close_handle_scope") after.erase(after.begin());
  FUZZ_CHECK(after == kThrowCalls);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr int kStatuses[] = {1, 3, 9, 10, 13, 17, 20, 21, 22, 1000};
  static ScratchFile file;
  dsv_fuzz::InputCursor in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::uint8_t flags = in.byte();
  const bool header_mode = (flags & 1) != 0;
  const bool pass_options = !header_mode || (flags & 2) != 0;
  const bool refuse = (flags & 16) != 0;
  const bool limited = (flags & 32) != 0;
  const std::uint8_t refuse_at = refuse ? in.byte() : 0;
  const int refuse_status = kStatuses[(refuse ? in.byte() : 0) % std::size(kStatuses)];
  const char32_t separator_char = pass_options ? dsv_fuzz::separator_from(in) : U',';
  const std::string separator = dsv_fuzz::encode_scalar(separator_char);
  std::optional<char> quote;
  if (pass_options && (flags & 64) != 0 && separator_char != U'"') quote = '"';
  const std::string content = (flags & 4) != 0
                                  ? dsv_fuzz::well_formed_text(in.rest(), separator_char)
                                  : std::string(in.rest());
  file.write(content);
  dsv_fuzz::set_context("content", content);

  const auto make_args = [&](fake::FakeHost& host) {
    std::vector<fake::ValueId> args{host.make_string(file.path())};
    if (pass_options) {
      const fake::ValueId options = host.make_object();
      // Only the first character counts; what follows it is ignored.
      const std::string text = (flags & 8) != 0 ? separator + std::string("\0x", 2) : separator;
      host.set_property(options, "seperator", host.make_string(text));
      host.set_property(options, "header", host.make_bool(header_mode));
      if (quote) host.set_property(options, "quote", host.make_string(std::string(1, *quote)));
      args.push_back(options);
    }
    return args;
  };

  const Model want = model_of(content, separator, header_mode, limited, quote);
  static constexpr std::size_t kBatchSizes[] = {1, 2, 7, 1024};
  check_source(make_args, want, header_mode, limited, kBatchSizes[content.size() % 4]);
  std::vector<std::string> good_calls;
  {
    fake::FakeHost host;
    if (limited) host.limit_string_length(kStringLimit);
    const fake::Outcome outcome = host.call_parse(make_args(host));
    for (const auto& violation : host.violations())
      std::fprintf(stderr, "  %s\n", violation.c_str());
    FUZZ_CHECK(host.violations().empty());

    if (want.error) {
      if (!outcome.threw() || outcome.code != "GenericFailure" || outcome.message != *want.error) {
        dsv_fuzz::print_escaped("message", outcome.message);
        dsv_fuzz::print_escaped("want", *want.error);
        FUZZ_FAIL("the call does not fail as the model does");
      }
      return 0;
    }
    if (outcome.threw()) {
      dsv_fuzz::print_escaped("thrown", outcome.message);
      FUZZ_FAIL("the call throws where the model has rows");
    }
    check_returned(host, outcome, want, header_mode);
    good_calls = host.call_names();
  }
  if (refuse)
    check_refused(make_args, good_calls, 1 + refuse_at % good_calls.size(), refuse_status, want,
                  header_mode, limited);
  return 0;
}
