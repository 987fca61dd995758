// A conversion library that lacks Set_YMD (the build beside this program): the user is told
// which entry is missing from which library, the application is asked to end, every other
// entry is bound and works, and a conversion that needs the missing entry fails.
#include "ConvTestSupport.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "dataset/btrieve/BtrConvDll.h"

namespace {

class MissingEntryTest : public ConvTest {
 protected:
  ui::ScopedScriptedUi ui_;
};

TEST_F(MissingEntryTest, BindingReportsTheEntryAndEndsTheApplication) {
  // The one instance of the process is bound here, with the script installed.
  ASSERT_TRUE(ConversionAvailable());
  ASSERT_EQ(ui_->boxes().size(), 1u);
  EXPECT_EQ(ui_->boxes()[0].text, "Error Loading Dynamic Function Set_YMD from queltc32.dll");
  EXPECT_EQ(ui_->boxes()[0].kind, mtError);
  EXPECT_EQ(ui_->boxes()[0].buttons, static_cast<TMsgDlgButtons>(mbOK));
  EXPECT_TRUE(Application().Terminated());

  const TConversionFunctions* f = ConversionFunctions();
  EXPECT_EQ(f->Set_YMD, nullptr);
  EXPECT_NE(f->Get_YMD, nullptr);
  EXPECT_NE(f->Get_YYMMDD, nullptr);      // bound after the missing one
  EXPECT_NE(f->Set_BtrieveTime, nullptr);  // the last one bound

  // The next use binds nothing again.
  EXPECT_TRUE(ConversionAvailable());
  EXPECT_EQ(ui_->boxes().size(), 1u);
}

TEST_F(MissingEntryTest, ConversionThroughTheMissingEntryFails) {
  ASSERT_TRUE(ConversionAvailable());
  const int32_t day = 739962;
  Guarded out(4, 0xEE);
  EXPECT_EQ(StatusOf([&] { WriteBtrieveValue(242, 4, 0, out.data(), &day); }),
            kConversionFailedStatus);
  EXPECT_EQ(out.Inner(), Bytes(4, 0));
  // Reading the same type needs only bound entries.
  const Bytes field = Hex("EA 07 0C 0C");
  int32_t back = 0;
  int16_t blank = 0;
  ReadBtrieveValue(242, 4, 0, blank, &back, field.data(), 4);
  EXPECT_EQ(back, day);
}

}  // namespace
