// The check every fuzz target uses: a mismatch prints what differed and
// aborts, which libFuzzer records as a crash with its input saved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dsv_fuzz {

// Bytes as a C string literal, so a finding can be pasted into a test.
inline void print_escaped(std::string_view label, std::string_view bytes) {
  std::fprintf(stderr, "  %.*s: \"", static_cast<int>(label.size()), label.data());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\')
      std::fputc(byte, stderr);
    else
      std::fprintf(stderr, "\\x%02X", byte);
  }
  std::fprintf(stderr, "\" (%zu bytes)\n", bytes.size());
}

// The input of the current case, printed with any mismatch.
struct Context {
  std::string_view label;
  std::string_view bytes;
};
inline Context current_context;
inline void set_context(std::string_view label, std::string_view bytes) {
  current_context = {label, bytes};
}

[[noreturn]] inline void mismatch(const char* what, const char* file, int line) {
  if (!current_context.label.empty()) print_escaped(current_context.label, current_context.bytes);
  std::fprintf(stderr, "%s:%d: mismatch: %s\n", file, line, what);
  std::abort();
}

}  // namespace dsv_fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::dsv_fuzz::mismatch(#condition, __FILE__, __LINE__))
#define FUZZ_FAIL(what) ::dsv_fuzz::mismatch(what, __FILE__, __LINE__)

// The libFuzzer entry point each target defines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
