// The system's file calls on a file larger than 4 GiB, made sparse so that
// it costs no disk. A 32-bit C library without 64-bit file offsets refuses
// to open it (EOVERFLOW); only a native 32-bit run shows that, since
// qemu-user opens files in a 64-bit process.
#include "parsing/file_ops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::int64_t kSize = (std::int64_t{1} << 32) + 4096;

class SparseFile {
 public:
  SparseFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/dsv-sparse-XXXXXX";
    const int descriptor = ::mkstemp(path_.data());
    if (descriptor < 0) return;
    static_assert(sizeof(off_t) == 8, "the test needs 64-bit file offsets itself");
    const char tail[] = "a,b\n";
    made_ = ::ftruncate(descriptor, kSize) == 0 && ::pwrite(descriptor, tail, 4, kSize - 4) == 4;
    error_ = errno;
    ::close(descriptor);
  }
  ~SparseFile() { ::unlink(path_.c_str()); }
  SparseFile(const SparseFile&) = delete;
  SparseFile& operator=(const SparseFile&) = delete;

  bool made() const { return made_; }
  int error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool made_ = false;
  int error_ = 0;
};

TEST(FileOpsTest, OpensAndReadsAFileOver4GiB) {
  SparseFile file;
  if (!file.made()) GTEST_SKIP() << "no sparse file here: " << std::strerror(file.error());
  const dsv::FileOps& ops = dsv::system_file_ops();
  const dsv::FileResult opened = ops.open(ops.context, file.path().c_str());
  ASSERT_GE(opened.value, 0) << "open: " << dsv::error_description(opened.error);
  char block[4096];
  const dsv::FileResult read =
      ops.read(ops.context, static_cast<int>(opened.value), block, sizeof block);
  ops.close(ops.context, static_cast<int>(opened.value));
  EXPECT_EQ(read.value, static_cast<std::ptrdiff_t>(sizeof block))
      << "read: " << dsv::error_description(read.error);
}

}  // namespace
