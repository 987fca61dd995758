// A directory of the test's own, removed afterwards: every test that writes files makes its
// files here, so that tests run side by side never meet.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

// The directory lives as long as the object. When it cannot be made, path() is empty: a
// fixture asserts that before it writes anything.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "test") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A whole file's bytes; empty when it cannot be read.
inline std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace test_support

namespace platform_test {

using test_support::Contents;

// The platform tests' fixture over such a directory.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }
  void Touch(const std::string& rel) { std::ofstream(Path(rel)) << "x"; }
  std::string dir_;

 private:
  test_support::TempDir temp_{"platform"};
};

}  // namespace platform_test
