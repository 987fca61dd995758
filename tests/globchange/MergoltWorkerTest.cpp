// The worker run in the test's own process on a sample data set, watching the engine's
// state at the moments the user is told something.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "globchange/MergoltU.h"
#include "recfiles/OpenFiles.h"
#include "tests/platform/TempDir.h"
#include "tools/SampleData.h"

namespace mergolt {
namespace {

namespace fs = std::filesystem;

// The scripted user, noting whether a transaction is active whenever a box is shown.
class WatchingUi : public ui::ScriptedBackend {
 public:
  // Records TransactionFile before the box is shown, so the test can see whether a transaction was
  // still open while the user was being asked.
  int ShowMessageBox(const ui::MessageBoxRequest& request) override {
    transactionAtBox.push_back(TransactionFile);
    return ScriptedBackend::ShowMessageBox(request);
  }
  std::vector<int16_t> transactionAtBox;
};

class WorkerRun : public ::testing::Test {
 protected:
  // Points the data and program directories into the temp directory and sets ModNum "0" with WTLen
  // 109, which gives every module flag set. It then installs WatchingUi, keeping the previous
  // backend for TearDown.
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    options_ = sampledata::DefaultOptions();
    options_.templateDirectory = (dir_ / "prog").string();
    Settings() = {};
    Settings().DataDirectory = (dir_ / "d").string();
    Settings().ProgramDirectory = options_.templateDirectory + "\\";
    Settings().ModNumText = std::string(1, '0');
    Settings().WTLen = 109;
    Job() = {};
    sampledata::EnsureEngine();
    auto ui = std::make_unique<WatchingUi>();
    ui_ = ui.get();
    previous_ = ui::Install(std::move(ui));
  }
  // Closes any file slot a failed run left open, then restores the catalogue flag, the application
  // state and the previous UI, so later tests do not inherit them.
  void TearDown() override {
    for (int n = 0; n < kFileSlotCount; ++n)
      if (IsFileOpen(static_cast<uint8_t>(n))) CloseFile(static_cast<uint8_t>(n));
    UseLayoutCatalogue = false;
    Application().Reset();
    ui::Install(std::move(previous_));
  }
  // Writes the sample data set, sets the parameter string with the report path, and runs the
  // global change through a fresh TForm1, returning its result.
  bool Run() {
    sampledata::BuildDataSet(Settings().DataDirectory, options_);
    ParamStr1() = sampledata::ParameterString(options_, "450415", (dir_ / "r.txt").string());
    TForm1 form;
    return form.RunGlobalChange();
  }

  test_support::TempDir temp_{"mergolt_worker"};
  fs::path dir_;
  sampledata::Options options_;
  WatchingUi* ui_ = nullptr;
  std::unique_ptr<ui::Backend> previous_;
};

TEST_F(WorkerRun, FailedItemIsRolledBackBeforeTheUserIsTold) {
  // The second item is expected to fail, so the run returns false and shows one box naming that
  // merge.
  options_.work = {{"ACME", "002", "ACME", "009", false}, {"CARTER", "001", "DELTA", "999", true}};
  EXPECT_FALSE(Run());
  ASSERT_EQ(ui_->boxes().size(), 1u);
  EXPECT_NE(ui_->boxes()[0].text.find("upon merging CARTER-001 into DELTA-999:"),
            std::string::npos)
      << ui_->boxes()[0].text;
  EXPECT_EQ(ui_->transactionAtBox, std::vector<int16_t>{-1})
      << "nothing of the failed item may stay pending while the box waits for its user";
  // No transaction remains open after the box either.
  EXPECT_EQ(TransactionFile, -1);
}

}  // namespace
}  // namespace mergolt
