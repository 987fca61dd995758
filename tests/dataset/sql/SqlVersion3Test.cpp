// The engine build beside this program reports major version 3: it is not usable, and the
// check is not made again, also not after the engine was released.
#include <gtest/gtest.h>

#include "dataset/sql/SqlIntrf.h"

namespace {

TEST(SqlVersion3Test, AnEngineOfVersion3IsRefusedOnce) {
  ASSERT_FALSE(IsSqlEngineLoaded());
  EXPECT_FALSE(CheckSqlEngineVersion());  // loads the engine to ask it
  EXPECT_TRUE(SqlVersionChecked);
  EXPECT_FALSE(SqlEngineAvailable);
  EXPECT_TRUE(IsSqlEngineLoaded());

  UnloadSqlEngine();
  EXPECT_FALSE(CheckSqlEngineVersion());
  EXPECT_FALSE(IsSqlEngineLoaded());  // not asked again, so not loaded again
}

}  // namespace
