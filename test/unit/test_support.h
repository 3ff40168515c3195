// Shared pieces of the unit tests: a fixture that owns the fake host and
// fails a test whose calls misused it, and temporary files on disk.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "fake_host.h"

namespace fake {

class HostTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& violation : host.violations()) ADD_FAILURE() << "host misuse: " << violation;
  }

  FakeHost host;
};

// A file with `content` in a fresh temporary directory, removed on exit.
class TempFile {
 public:
  explicit TempFile(std::string_view content);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const noexcept { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// How many descriptors the process holds open now.
std::size_t open_descriptor_count();

}  // namespace fake
