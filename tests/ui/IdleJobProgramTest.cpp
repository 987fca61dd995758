// The Qt backend driving a whole program by its script, on the offscreen platform: the main
// form's work runs from its first idle event and asks through a modal dialog and a box. The
// script's steps must reach the windows of that work first; the main form takes a step only
// once its work is done.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/platform/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) { return test_support::Contents(path.string()); }

struct ProgramRun {
  int exitStatus;
  std::string output;
  std::string log;  // the backend's transcript, then what the program wrote to stderr
};

class IdleJobProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
  }

  ProgramRun RunProgram(const std::string& script) {
    std::ofstream(dir_ / "script") << script;
    fs::remove(dir_ / "log");
    const std::string command =
        "env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen MAROVELL_UI_SCRIPT='" +
        (dir_ / "script").string() + "' MAROVELL_UI_LOG='" + (dir_ / "log").string() +
        "' timeout 60 '" IDLE_JOB_PROGRAM "' > '" + (dir_ / "out").string() + "' 2> '" +
        (dir_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(dir_ / "out"),
            ReadFile(dir_ / "log") + "--- stderr:\n" + ReadFile(dir_ / "err")};
  }

  test_support::TempDir temp_{"idlejob"};
  fs::path dir_;
};

TEST_F(IdleJobProgramTest, WorkAnsweredThroughItsDialogAndBoxThenMainFormClosed) {
  // Run a few times: the first step and the first idle event are both due at once.
  for (int round = 0; round < 5; ++round) {
    ProgramRun run = RunProgram("type ab\nclick &Proceed\nanswer OK\nclick &Close\n");
    ASSERT_EQ(run.exitStatus, 0) << run.log;
    EXPECT_EQ(run.output, "dialog:1:AB\nbox:1\njobs:1\n") << run.log;
    EXPECT_NE(run.log.find("form:Form2:Suffix needed\nscript:type ab\nscript:click &Proceed\n"
                           "box:Information:OK:Job done.\nscript:answer OK\nanswer:OK\n"
                           "script:click &Close\n"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("mismatch"), std::string::npos) << run.log;
  }
}

TEST_F(IdleJobProgramTest, ScriptRunningOutClosesEachWaitingWindowSoTheProgramEnds) {
  ProgramRun run = RunProgram("type ab\n");
  ASSERT_EQ(run.exitStatus, 0) << run.log;
  // The dialog closed by its title-bar button is cancelled; the box closed so gives OK.
  EXPECT_EQ(run.output, "dialog:2:AB\nbox:1\njobs:1\n") << run.log;
  EXPECT_NE(run.log.find("script: end, closing Form2\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("script: end, closing Form1\n"), std::string::npos) << run.log;
}

}  // namespace
