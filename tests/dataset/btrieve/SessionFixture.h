// A fixture for the tests of sessions, which load and unload the record engine themselves:
// a registry file of the test's own and the dictionary fixture in a directory of its own,
// built through an engine that is let go again, so that each test starts with none loaded.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "DictFixture.h"
#include "binding/BtrIntrf.h"
#include "platform/RegistryFile.h"

namespace btr_test {

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    if (const char* old = std::getenv(platform::kRegistryFileVariable)) oldRegistry_ = old;
    ::setenv(platform::kRegistryFileVariable, dir.File("hklm.reg").c_str(), 1);
    WriteRegistry("");
    std::filesystem::create_directories(Data());
    ASSERT_EQ(LoadBtrieveEngine("", nullptr), 0);
    dict_test::Build(Data());
    UnloadBtrieveEngine();
    ASSERT_FALSE(BtrieveLoaded());
  }
  void TearDown() override {
    while (BtrieveLoaded()) UnloadBtrieveEngine();
    if (oldRegistry_.empty())
      ::unsetenv(platform::kRegistryFileVariable);
    else
      ::setenv(platform::kRegistryFileVariable, oldRegistry_.c_str(), 1);
  }

  // The dictionary fixture's directory.
  std::string Data() const { return dir.File("data"); }
  // Registry text appended to the file (sections and values in the export format).
  void WriteRegistry(const std::string& body) {
    const std::string path = dir.File("hklm.reg");
    const bool fresh = !std::filesystem::exists(path);
    std::ofstream out(path, std::ios::app);
    if (fresh) out << "Windows Registry Editor Version 5.00\r\n\r\n";
    out << body;
  }

  engine_test::TempDir dir;

 private:
  std::string oldRegistry_;
};

}  // namespace btr_test
