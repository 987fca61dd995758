// Binding the real SQL engine beside the program: every entry of both modules, once per
// load; unloading clears them and calls through them are refused; the version check runs
// once per process.
#include <gtest/gtest.h>

#include "dataset/sql/SqlIntrf.h"

namespace {

bool AllBound(void* const* entries, int count) {
  for (int i = 0; i < count; ++i)
    if (!entries[i]) return false;
  return true;
}

bool NoneBound(void* const* entries, int count) {
  for (int i = 0; i < count; ++i)
    if (entries[i]) return false;
  return true;
}

// One test, because the binding is the process's: the order of the steps is the point.
TEST(SqlBindingTest, LoadBindsEverythingOnceUnloadClearsAndTheVersionIsAskedOnce) {
  ASSERT_FALSE(IsSqlEngineLoaded());
  EXPECT_EQ(SqlEngineModule, 32u);
  EXPECT_EQ(sqlapi::XQLExec(1), kSqlEngineNotLoaded);  // nothing bound: refused, not called

  ASSERT_EQ(LoadSqlEngine(), 0);
  EXPECT_TRUE(IsSqlEngineLoaded());
  EXPECT_TRUE(IsDbNamesLoaded());
  EXPECT_FALSE(DbNamesUnavailable);
  EXPECT_TRUE(AllBound(SqlEntries, kSqlEntryCount));
  EXPECT_TRUE(AllBound(DbNamesEntries, kDbNamesEntryCount));
  EXPECT_EQ(SqlEntries[7], platform::GetProcAddress(SqlEngineModule, "XQLExec"));
  EXPECT_EQ(SqlEntries[62], platform::GetProcAddress(SqlEngineModule, "xMask"));
  EXPECT_EQ(DbNamesEntries[4], platform::GetProcAddress(DbNamesModule, "SQLUnloadDBNames"));

  // A second load binds nothing again.
  const platform::ModuleHandle module = SqlEngineModule;
  SqlEntries[7] = nullptr;
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_EQ(SqlEngineModule, module);
  EXPECT_EQ(SqlEntries[7], nullptr);
  SqlEntries[7] = platform::GetProcAddress(SqlEngineModule, "XQLExec");

  EXPECT_FALSE(SqlVersionChecked);
  EXPECT_TRUE(CheckSqlEngineVersion());
  EXPECT_TRUE(SqlVersionChecked);
  EXPECT_TRUE(SqlEngineAvailable);

  EXPECT_EQ(UnloadSqlEngine(), 0);
  EXPECT_FALSE(IsSqlEngineLoaded());
  EXPECT_FALSE(IsDbNamesLoaded());
  EXPECT_EQ(SqlEngineModule, 32u);
  EXPECT_EQ(DbNamesModule, 32u);
  EXPECT_TRUE(NoneBound(SqlEntries, kSqlEntryCount));
  EXPECT_TRUE(NoneBound(DbNamesEntries, kDbNamesEntryCount));
  uint16_t cursor = 0;
  EXPECT_EQ(sqlapi::XQLCursor(&cursor), kSqlEngineNotLoaded);
  uint16_t count = 0;
  EXPECT_EQ(sqlapi::SQLGetCountDatabaseNames(&count), kSqlEngineNotLoaded);

  // The check keeps its first answer and loads nothing.
  EXPECT_TRUE(CheckSqlEngineVersion());
  EXPECT_FALSE(IsSqlEngineLoaded());

  // A new load binds again.
  ASSERT_EQ(LoadSqlEngine(), 0);
  EXPECT_TRUE(AllBound(SqlEntries, kSqlEntryCount));
  EXPECT_TRUE(AllBound(DbNamesEntries, kDbNamesEntryCount));
  UnloadSqlEngine();
}

}  // namespace
