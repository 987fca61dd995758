// The engine build beside this program lacks XQLSubst: the user is told which entry is
// missing from which module, and the engine is not loaded, so no call goes through an
// entry that was never bound.
#include <gtest/gtest.h>

#include "classlib/ui/ScriptedUi.h"
#include "dataset/sql/SqlIntrf.h"

namespace {

TEST(SqlMissingEntryTest, AnEngineWithoutOneEntryIsNotLoaded) {
  ui::ScopedScriptedUi ui;
  EXPECT_EQ(LoadSqlEngine(), kSqlEngineNotLoaded);
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Error Loading Dynamic Function XQLSubst from WSSQL32.DLL");
  EXPECT_EQ(ui->boxes()[0].kind, mtError);
  EXPECT_EQ(ui->boxes()[0].buttons, static_cast<TMsgDlgButtons>(mbOK));
  EXPECT_FALSE(IsSqlEngineLoaded());
  EXPECT_FALSE(IsDbNamesLoaded());  // the name service is only tried for a usable engine
  for (void* entry : SqlEntries) EXPECT_EQ(entry, nullptr);

  // Entries bound before the missing one are not kept either.
  uint16_t cursor = 0;
  EXPECT_EQ(sqlapi::XQLCursor(&cursor), kSqlEngineNotLoaded);
  EXPECT_EQ(sqlapi::XQLExec(0), kSqlEngineNotLoaded);

  // Each attempt reports again and fails the same way; the version check finds no engine.
  EXPECT_EQ(LoadSqlEngine(), kSqlEngineNotLoaded);
  EXPECT_EQ(ui->boxes().size(), 2u);
  EXPECT_FALSE(CheckSqlEngineVersion());
  EXPECT_FALSE(IsSqlEngineLoaded());
}

}  // namespace
