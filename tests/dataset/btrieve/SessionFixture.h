// A fixture for the tests of sessions, which load and unload the record engine themselves:
// a registry file of the test's own and the dictionary fixture in a directory of its own,
// built through an engine that is let go again, so that each test starts with none loaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DictFixture.h"
#include "binding/BtrIntrf.h"
#include "tests/platform/TempRegistry.h"

namespace btr_test {

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.path().empty());
    WriteRegistry("");
    std::filesystem::create_directories(Data());
    ASSERT_EQ(LoadBtrieveEngine("", nullptr), 0);
    dict_test::Build(Data());
    UnloadBtrieveEngine();
    ASSERT_FALSE(BtrieveLoaded());
  }
  void TearDown() override {
    while (BtrieveLoaded()) UnloadBtrieveEngine();
  }

  // The dictionary fixture's directory.
  std::string Data() const { return dir.File("data"); }
  // Registry text appended to the file (sections and values in the export format).
  void WriteRegistry(const std::string& body) { registry.Append(body); }

  test_support::TempDir dir{"btrsession"};
  test_support::TempRegistry registry{dir.File("hklm.reg")};
};

}  // namespace btr_test
