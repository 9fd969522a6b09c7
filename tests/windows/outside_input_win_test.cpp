// The files and standard descriptors of outside_input.h as Windows has them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/outside_input.h"

namespace toolcatalog {
namespace {

// A folder of the test's own under the temporary folder, removed with everything in it.
class Scratch {
 public:
  Scratch()
      : dir_(std::filesystem::temp_directory_path() /
             ("toolcatalog-test-" + std::to_string(GetCurrentProcessId()))) {
    std::filesystem::create_directories(dir_);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path File(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// What ReadBoundedFile says of a path: its bytes, or how it refused.
std::string Read(const std::string& path, std::size_t limit = 16) {
  try {
    return "read: " + ReadBoundedFile(path, limit, "the file");
  } catch (const FileError& e) {
    return std::string(e.Missing() ? "missing: " : "refused: ") + e.what();
  }
}

TEST(OutsideInputWindows, OnlyARegularFileWithinTheBoundIsRead) {
  const Scratch scratch;
  const std::string small = scratch.File("small.conf", "root = x\n").string();
  const std::string large = scratch.File("large.conf", std::string(17, 'x')).string();
  const std::string folder = scratch.Dir().string();
  const std::string missing = (scratch.Dir() / "none.conf").string();
  const std::string missingFolder = (scratch.Dir() / "none" / "x.conf").string();
  // After "path: " a missing file's message has the system's own words, which Wine words
  // otherwise than Windows ("File not found", "The system cannot find the file specified").
  const struct {
    std::string path, said;
    bool systemWords;
  } cases[] = {
      {small, "read: root = x\n", false},
      {scratch.File("exact.conf", std::string(16, 'y')).string(), "read: " + std::string(16, 'y'),
       false},
      {large, "refused: the file " + large + " is larger than 16 bytes", false},
      {folder, "refused: the file " + folder + " is a folder, not a regular file", false},
      {"NUL", "refused: the file NUL is a character device, not a regular file", false},
      {missing, "missing: cannot read the file " + missing + ": ", true},
      {missingFolder, "missing: cannot read the file " + missingFolder + ": ", true},
  };
  for (const auto& c : cases) {
    const std::string said = Read(c.path);
    if (c.systemWords) {
      EXPECT_EQ(said.substr(0, c.said.size()), c.said) << c.path;
      EXPECT_GT(said.size(), c.said.size()) << c.path;
    } else {
      EXPECT_EQ(said, c.said) << c.path;
    }
  }
}

TEST(OutsideInputWindows, APipeIsRefusedWithoutWaitingOnIt) {
  const std::string name = "\\\\.\\pipe\\toolcatalog-test-" + std::to_string(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  // Nobody ever writes to it: reading it would wait for ever.
  EXPECT_EQ(Read(name), "refused: the file " + name + " is a pipe, not a regular file");
  CloseHandle(server);
}

// Standard input closed: it is opened again (on NUL), and a file opened next does not take it.
TEST(OutsideInputWindows, AClosedStandardDescriptorIsOpenedAgain) {
  const int saved = _dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(_close(0), 0);
  EXPECT_EQ(OpenStandardDescriptors(), 1u);
  EXPECT_NE(_get_osfhandle(0), -1);
  const int next = _open("NUL", _O_RDONLY);
  EXPECT_GT(next, 2);
  if (next >= 0) _close(next);
  EXPECT_EQ(OpenStandardDescriptors(), 0u);
  _dup2(saved, 0);
  _close(saved);
}

}  // namespace
}  // namespace toolcatalog
