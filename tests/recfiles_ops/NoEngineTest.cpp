// The record-file layer where no engine can be loaded: this program is built into a folder
// of its own, away from the engine library.
#include <gtest/gtest.h>

#include "classlib/ui/ScriptedUi.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"

namespace {

// Runs the action and returns the message of the EAbort it throws, or "(no exception)" when it
// returns normally, so each expectation can compare the exact text; other exception types pass
// through.
std::string AbortMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const EAbort& e) {
    return e.Message();
  }
  return "(no exception)";
}

TEST(NoEngineTest, LoadBtrieveGivesTheStatusTextCutToTheLimit) {
  std::string message;
  EXPECT_FALSE(LoadBtrieve(message, 255));
  EXPECT_EQ(message, "The MicroKernel or Btrieve Requester is inactive");
  // The second argument caps the text: with 13 the status text stops after "The MicroKern".
  EXPECT_FALSE(LoadBtrieve(message, 13));
  EXPECT_EQ(message, "The MicroKern");
  EXPECT_FALSE(EngineLoaded);
}

TEST(NoEngineTest, OpenFileRaisesWithTheEngineStatusInsteadOfSeemingOpen) {
  ui::ScopedScriptedUi ui;
  const std::string text = "/nowhere/YClient.lf;CL";
  EXPECT_EQ(AbortMessage([&] { OpenFile(1, text, 0); }),
            "The file " + text + " could not be opened.\r\rBtrieve status 20.\r"
            "The MicroKernel or Btrieve Requester is inactive.");
  // The failed open leaves no engine object in slot 1 and shows no box, so the caller learns of
  // the failure only from the exception.
  EXPECT_FALSE(IsFileOpen(1));
  EXPECT_EQ(FileSlots[1].Btr, nullptr);
  EXPECT_TRUE(ui->boxes().empty());

  TBytes buffer(10);
  bool eof = false;
  // With the library unloaded, even a plain number check and a read give the not-loaded text.
  EXPECT_EQ(AbortMessage([] { CheckFileNumber(1); }), "WBTRV32.DLL is not loaded!");
  EXPECT_EQ(AbortMessage([&] { ReadFirstRecord(1, buffer, eof, 0); }),
            "WBTRV32.DLL is not loaded!");
}

}  // namespace
