// No SQL engine beside this program (only the record engine): the SQL session's alias list
// finds the engine missing once, marks it so for the rest of the process, and lists the
// registry aliases.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlSession.h"
#include "platform/RegistryFile.h"
#include "tests/dataset/sql/AliasNames.h"

namespace {

using sqldriver::AliasNames;

TEST(SqlSessionNoEngineTest, AliasListFallsBackToTheRegistryForGood) {
  char pattern[] = "/tmp/sqlsession-none-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string registry = dir + "/hklm.reg";
  std::ofstream(registry) << "Windows Registry Editor Version 5.00\r\n\r\n"
                          << "[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\FIXTURE]\r\n"
                          << "\"PhysicalName\"=\"" << dir << "\"\r\n\r\n";
  ::setenv(platform::kRegistryFileVariable, registry.c_str(), 1);
  {
    TObjectPtr<TVirtEng> facade =
        MakeObject<TVirtEng>(&CreateListItem<TBtrSqlSession>, nullptr, nullptr);
    TBaseSession* current = nullptr;
    ASSERT_EQ(facade->GetCurrentSession(current), 0);
    ASSERT_NE(current, nullptr) << "the record engine beside the program starts";
    auto& session = *static_cast<TBtrSqlSession*>(current);
    EXPECT_FALSE(DbNamesUnavailable);
    EXPECT_EQ(AliasNames(session), (std::vector<std::string>{"FIXTURE"}));
    EXPECT_TRUE(DbNamesUnavailable);
    EXPECT_FALSE(session.SqlLibrariesLoaded());
    EXPECT_FALSE(IsSqlEngineLoaded());
    // Asked again, the engine is not looked for: the answer stays.
    EXPECT_EQ(AliasNames(session), (std::vector<std::string>{"FIXTURE"}));
    EXPECT_FALSE(session.LoadSqlLibraries()) << "a database of this session gets status 2103";
  }
  EXPECT_FALSE(BtrieveLoaded());
  ::unsetenv(platform::kRegistryFileVariable);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace
