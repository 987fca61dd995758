// The engine build beside this program lacks XQLSubst: the user is told once per load which
// entry is missing from which module, the engine stays loaded with the entries bound before
// the missing one, and a call through the missing one or any after it is refused.
#include <gtest/gtest.h>

#include "classlib/ui/ScriptedUi.h"
#include "dataset/sql/SqlIntrf.h"

namespace {

constexpr int kXQLSubst = 16;  // its place in the binding order

TEST(SqlMissingEntryTest, AnEngineWithoutOneEntryStaysLoadedAndRefusesWhatIsUnbound) {
  ASSERT_STREQ(SqlEntryNames[kXQLSubst], "XQLSubst");
  ui::ScopedScriptedUi ui;
  EXPECT_EQ(LoadSqlEngine(), 0);
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text, "Error Loading Dynamic Function XQLSubst from WSSQL32.DLL");
  EXPECT_EQ(ui->boxes()[0].kind, mtError);
  EXPECT_EQ(ui->boxes()[0].buttons, static_cast<TMsgDlgButtons>(mbOK));
  EXPECT_TRUE(IsSqlEngineLoaded());
  EXPECT_FALSE(IsDbNamesLoaded());  // the name service is only tried for a complete engine
  // Bound up to the missing entry; no name after it was looked up.
  for (int i = 0; i < kSqlEntryCount; ++i)
    EXPECT_EQ(SqlEntries[i] != nullptr, i < kXQLSubst) << SqlEntryNames[i];
  EXPECT_EQ(sqlapi::XQLSubst(0, 1, 2, "v", 1, "x"), kSqlEngineNotLoaded);
  uint16_t zero = 0;
  EXPECT_EQ(sqlapi::xReset(&zero), kSqlEngineNotLoaded);

  // Later loads find it loaded: no second box, no second binding.
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_EQ(ui->boxes().size(), 1u);
  // The version entry lies past the missing one: no usable engine.
  EXPECT_FALSE(CheckSqlEngineVersion());
  EXPECT_EQ(ui->boxes().size(), 1u);

  // Unloaded, the next load binds again and reports again.
  EXPECT_EQ(UnloadSqlEngine(), 0);
  EXPECT_FALSE(IsSqlEngineLoaded());
  for (void* entry : SqlEntries) EXPECT_EQ(entry, nullptr);
  EXPECT_EQ(LoadSqlEngine(), 0);
  EXPECT_EQ(ui->boxes().size(), 2u);
  EXPECT_TRUE(IsSqlEngineLoaded());
  EXPECT_EQ(UnloadSqlEngine(), 0);
}

}  // namespace
