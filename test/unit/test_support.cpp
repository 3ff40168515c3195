/*
 * Gives each temporary input a fresh directory of its own, so one recursive removal cleans up, and
 * counts open descriptors through Linux's /proc.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fake {

TempFile::TempFile(std::string_view content) {
  std::string pattern = (std::filesystem::temp_directory_path() / "dsv-unit-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  path_ = directory_ + "/input.csv";
  std::ofstream out(path_, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

TempFile::~TempFile() {
  // With an error_code, a failed removal is reported here instead of thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

std::size_t open_descriptor_count() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted too, so compare two counts rather than reading one
  // alone.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

}  // namespace fake
