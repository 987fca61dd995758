// No SQL engine beside this program (only the record engine): the SQL session's alias list
// finds the engine missing once, marks it so for the rest of the process, and lists the
// registry aliases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "binding/BtrIntrf.h"
#include "dataset/core/BseEngine.h"
#include "dataset/sql/SqlIntrf.h"
#include "dataset/sql/SqlSession.h"
#include "tests/dataset/sql/AliasNames.h"
#include "tests/platform/TempRegistry.h"

namespace {

using sqldriver::AliasNames;

TEST(SqlSessionNoEngineTest, AliasListFallsBackToTheRegistryForGood) {
  const test_support::TempDir dir("sqlsession-none");
  ASSERT_FALSE(dir.path().empty());
  const test_support::TempRegistry registry(dir.File("hklm.reg"));
  registry.Write("[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\Aliases\\FIXTURE]\r\n"
                 "\"PhysicalName\"=\"" + dir.path() + "\"\r\n\r\n");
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
}

}  // namespace
