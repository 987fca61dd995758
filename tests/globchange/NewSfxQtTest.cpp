// The suffix dialog in Qt windows on the offscreen platform, driven through its widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/ui/QtUi.h"
#include "globchange/MergoltFiles.h"
#include "globchange/NewSfxU.h"
#include "tests/ui/QtScriptTest.h"

namespace mergolt {
namespace {

namespace fs = std::filesystem;

// Resets the shared suffix-dialog state, then sets the old client and the existing matter value
// from which the dialog builds its texts.
class SuffixDialogQt : public QtScriptTest {
 protected:
  void SetUp() override {
    QtScriptTest::SetUp();
    SuffixDialog() = {};
    SuffixDialog().OldClient = "C1     ";
    SuffixDialog().CurrentValue = "C2          M1";
  }
};

TEST_F(SuffixDialogQt, BlankRefusedThenTypedSuffixProceeds) {
  Job().SuffixCheckMode = 0;
  // Script: click Proceed with the edit blank, dismiss the refusal box, type "ab", then click
  // Proceed again.
  Script("click &Proceed with global change\nanswer OK\ntype ab\nclick &Proceed with global change\n");
  TForm2 form;
  std::string label, exitCaption;
  // Wraps the Proceed handler to read the label and exit caption while the window is still shown,
  // then calls the original handler.
  form.SaveBitBtn->OnClick = [&, inner = form.SaveBitBtn->OnClick] {
    QWidget* window = QApplication::activeModalWidget();
    label = window->findChild<QLabel*>("Label1")->text().toStdString();
    exitCaption = window->findChild<QPushButton*>("ExitBitBtn")->text().toStdString();
    inner();
  };
  form.ShowModal();
  EXPECT_EQ(SuffixDialog().Result, 1);
  // The typed "ab" comes back upper-cased and right-justified to seven columns.
  EXPECT_EQ(SuffixDialog().ChosenSuffix, "     AB");
  EXPECT_EQ(label,
            "The matter C2          M1 already exists.  This is not permitted when merging one "
            "client into another.  Please provide an alternate matter suffix:");
  EXPECT_EQ(exitCaption, "&Discontinue merging C1 into C2");
  // The log holds the information box shown after the first, blank Proceed.
  EXPECT_NE(Log().find("box:Information:OK:Please supply a new matter suffix or discontinue merging."),
            std::string::npos)
      << Log();
}

// Both buttons must be children of Panel1, which spans the window's full width and sits flush with
// its bottom edge.
TEST_F(SuffixDialogQt, ButtonsSitInAPanelAlongTheBottom) {
  Job().SuffixCheckMode = 0;
  Script("type ab\nclick &Proceed with global change\n");
  TForm2 form;
  QString saveParent, exitParent;
  QRect panel, window;
  form.SaveBitBtn->OnClick = [&, inner = form.SaveBitBtn->OnClick] {
    QWidget* shown = QApplication::activeModalWidget();
    saveParent = shown->findChild<QPushButton*>("SaveBitBtn")->parentWidget()->objectName();
    exitParent = shown->findChild<QPushButton*>("ExitBitBtn")->parentWidget()->objectName();
    panel = shown->findChild<QWidget*>("Panel1")->geometry();
    window = shown->rect();
    inner();
  };
  form.ShowModal();
  EXPECT_EQ(SuffixDialog().Result, 1);
  EXPECT_EQ(saveParent.toStdString(), "Panel1");
  EXPECT_EQ(exitParent.toStdString(), "Panel1");
  EXPECT_EQ(panel.bottom(), window.bottom());
  EXPECT_EQ(panel.left(), 0);
  EXPECT_EQ(panel.width(), window.width());
}

TEST_F(SuffixDialogQt, ClosingTheWindowDiscontinues) {
  Job().SuffixCheckMode = 2;
  Script("close\n");
  TForm2 form;
  // Result is preset to 1 so the test shows that closing the window writes 0 itself.
  SuffixDialog().Result = 1;
  form.ShowModal();
  EXPECT_EQ(SuffixDialog().Result, 0);
}

}  // namespace
}  // namespace mergolt
