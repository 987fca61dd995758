/*
 * Tests TForm2, the dialog that asks for a new matter suffix, driven by a scripted UI that types,
 * clicks and records forms and message boxes. Job().SuffixCheckMode picks the label text and
 * behaviour: 0 for merging one client into another, 1 to warn about a suffix that is not unique,
 * and 2 when suffixes must be unique. ShowModal writes SuffixDialog().Result, which is 1 only
 * after an accepted Proceed, along with ChosenSuffix. SuffixList holds the suffixes already handed
 * out, which the dialog refuses.
 */
#include "globchange/NewSfxU.h"

#include <gtest/gtest.h>

#include "classlib/ui/ScriptedUi.h"
#include "globchange/MergoltFiles.h"

namespace mergolt {
namespace {

const char* const kProceed = "&Proceed with global change";

class SuffixDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Job().SuffixCheckMode = 0;
    SuffixDialog() = {};
    SuffixDialog().OldClient = "C1     ";
    SuffixDialog().CurrentValue = "C2          M1";
    SuffixDialog().Result = 1;  // the dialog must clear it itself
  }
  void TearDown() override { Job().SuffixCheckMode = 0; }

  ui::ScopedScriptedUi ui_;
  TForm2 form_;
};

TEST_F(SuffixDialogTest, TypedSuffixIsUpperCasedAndRightJustified) {
  ui_->TypeAndClick("ab", kProceed);
  form_.ShowModal();
  EXPECT_EQ(SuffixDialog().Result, 1);
  EXPECT_EQ(SuffixDialog().ChosenSuffix, "     AB");
  EXPECT_TRUE(ui_->boxes().empty());
  ASSERT_EQ(ui_->forms().size(), 1u);
  EXPECT_EQ(ui_->forms()[0].caption, "Marovell Global Change - case suffix needed");
  EXPECT_EQ(ui_->forms()[0].labels[0],
            "The matter C2          M1 already exists.  This is not permitted when merging one "
            "client into another.  Please provide an alternate matter suffix:");
  // The exit caption names both clients without their trailing blanks: "C1     " becomes C1, and
  // C2 comes from the start of CurrentValue.
  EXPECT_EQ(form_.ExitBitBtn->Caption(), "&Discontinue merging C1 into C2");
}

// The blank suffix gets an information box and the dialog stays open; the scripted Exit click then
// ends it with Result 0.
TEST_F(SuffixDialogTest, BlankSuffixIsRefusedAndTheDialogStays) {
  ui_->TypeAndClick("   ", kProceed);
  ui_->Click("ExitBitBtn");
  form_.ShowModal();
  ASSERT_EQ(ui_->boxes().size(), 1u);
  EXPECT_EQ(ui_->boxes()[0].kind, mtInformation);
  EXPECT_EQ(ui_->boxes()[0].text, "Please supply a new matter suffix or discontinue merging.");
  EXPECT_EQ(SuffixDialog().Result, 0);
}

// "     AB" is already in SuffixList, so typing ab draws a warning, and the second try, ac, is
// accepted.
TEST_F(SuffixDialogTest, SuffixGivenToAnotherMatterIsRefused) {
  SuffixList->Add("     AB");
  ui_->TypeAndClick("ab", kProceed);
  ui_->TypeAndClick("ac", kProceed);
  form_.ShowModal();
  ASSERT_EQ(ui_->boxes().size(), 1u);
  EXPECT_EQ(ui_->boxes()[0].kind, mtWarning);
  EXPECT_EQ(ui_->boxes()[0].text,
            "     AB has already been designated as a new case suffix.  Please make a different "
            "selection.");
  EXPECT_EQ(SuffixDialog().Result, 1);
  EXPECT_EQ(SuffixDialog().ChosenSuffix, "     AC");
}

// Result is set back to 1 between the two runs, so the Exit path must clear it again on its own.
TEST_F(SuffixDialogTest, EveryWayOutButProceedGivesZero) {
  form_.ShowModal();  // no steps: the window is closed
  EXPECT_EQ(SuffixDialog().Result, 0);
  SuffixDialog().Result = 1;
  ui_->Click("ExitBitBtn");
  form_.ShowModal();
  EXPECT_EQ(SuffixDialog().Result, 0);
}

// In mode 1 the edit box starts filled with the colliding suffix, and Proceed accepts it
// unchanged. The listed entry begins with an extra character, so it does not equal "     M1" and
// does not count as taken.
TEST_F(SuffixDialogTest, WarningModeOffersTheCollidingSuffixItself) {
  Job().SuffixCheckMode = 1;
  SuffixDialog().CurrentValue = "     M1";
  SuffixList->Add("x     M1");  // the worker's mark keeps the entry from matching
  ui_->Click(kProceed);
  form_.ShowModal();
  EXPECT_EQ(form_.Edit1->Text(), "     M1");
  EXPECT_EQ(SuffixDialog().Result, 1);
  EXPECT_EQ(SuffixDialog().ChosenSuffix, "     M1");
  EXPECT_EQ(ui_->forms()[0].labels[0],
            "The matter suffix      M1 already exists.  Your system settings indicate that you "
            "wish to be warned when a case suffix is not unique.  You may provide an alternate "
            "matter suffix here:");
}

TEST_F(SuffixDialogTest, UniqueModeText) {
  Job().SuffixCheckMode = 2;
  SuffixDialog().CurrentValue = "     M1";
  form_.ShowModal();
  EXPECT_EQ(ui_->forms()[0].labels[0],
            "The matter suffix      M1 already exists.  Your system settings indicate that case "
            "suffixes must be unique.  Please provide an alternate matter suffix:");
  EXPECT_EQ(form_.Edit1->Text(), "") << "only the warning mode fills the edit box";
  // A maximum of 7 matches the seven-column width of a suffix.
  EXPECT_EQ(form_.Edit1->MaxLength, 7);
}

}  // namespace
}  // namespace mergolt
