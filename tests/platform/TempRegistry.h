// HKEY_LOCAL_MACHINE as a registry file of the test's own. The programs find the machine's
// registry through one environment variable; a test points it at its own file and puts back
// what was there before when it is done.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/RegistryFile.h"
#include "tests/platform/TempDir.h"

namespace test_support {

// The first line every registry file in the export format starts with.
inline constexpr const char* kRegistryHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Writes (or replaces) a registry file: the header, then sections and values in the export
// format.
inline void WriteRegistryFile(const std::string& path, const std::string& sections) {
  std::ofstream(path, std::ios::binary) << kRegistryHeader << sections;
}

class TempRegistry {
 public:
  // The file in a directory of its own, removed afterwards.
  TempRegistry() : own_(std::make_unique<TempDir>("registry")) { Point(own_->File("hklm.reg")); }
  // The file at `path`, in a directory the caller owns.
  explicit TempRegistry(const std::string& path) { Point(path); }
  ~TempRegistry() {
    if (hadOld_)
      ::setenv(platform::kRegistryFileVariable, old_.c_str(), 1);
    else
      ::unsetenv(platform::kRegistryFileVariable);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& File() const { return file_; }
  std::string Dir() const { return std::filesystem::path(file_).parent_path().string(); }

  // Replaces the file's sections.
  void Write(const std::string& sections) const { WriteRegistryFile(file_, sections); }
  // Adds sections at the end of the file (made with its header when there is none yet).
  void Append(const std::string& sections) const {
    const bool fresh = !std::filesystem::exists(file_);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (fresh) out << kRegistryHeader;
    out << sections;
  }
  std::string Read() const { return Contents(file_); }
  // Points the registry at a file that cannot be written (its directory does not exist).
  void MakeUnwritable() const {
    ::setenv(platform::kRegistryFileVariable, (Dir() + "/missing/hklm.reg").c_str(), 1);
  }

 private:
  void Point(const std::string& path) {
    file_ = path;
    if (const char* old = std::getenv(platform::kRegistryFileVariable)) {
      hadOld_ = true;
      old_ = old;
    }
    ::setenv(platform::kRegistryFileVariable, file_.c_str(), 1);
  }

  std::unique_ptr<TempDir> own_;
  std::string file_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace test_support
