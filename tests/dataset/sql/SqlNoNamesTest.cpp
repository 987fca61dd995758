// The SQL engine beside this program has no database-name service: the engine loads, the
// service is marked unavailable and not tried again, and the names it would list are none.
#include <gtest/gtest.h>

#include "dataset/sql/SqlIntrf.h"

namespace {

TEST(SqlNoNamesTest, TheEngineLoadsWithoutTheNameService) {
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_TRUE(IsSqlEngineLoaded());
  EXPECT_FALSE(IsDbNamesLoaded());
  EXPECT_TRUE(DbNamesUnavailable);
  uint16_t count = 7;
  EXPECT_EQ(sqlapi::SQLGetCountDatabaseNames(&count), kSqlEngineNotLoaded);
  EXPECT_EQ(count, 7);  // nothing was called
  EXPECT_TRUE(CheckSqlEngineVersion());

  UnloadSqlEngine();
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_FALSE(IsDbNamesLoaded());  // not tried again
  UnloadSqlEngine();
}

}  // namespace
