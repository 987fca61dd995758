// tallyset run whole, as a user runs it: in Qt windows on the offscreen platform (clicked
// through by the backend's script) and on the terminal (through its standard input), against
// the sample data set and a registry file of the test's own. The test process is the other
// workstation that holds locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Paths.h"
#include "tests/invreset/FeeFiles.h"
#include "tools/SampleData.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tallytest::FeeClient;
using tallytest::kHeaderKey;

const std::string kConfirm = "Are you SURE you wish to run this program?";
const std::string kLockQuestion = "A record lock was encountered.  Retry?";
const std::string kUpdated = "Marovell has successfully reset the invoice number counter.";
const std::string kUpdateFailed =
    "Marovell was able to find and read the existing header record, but was unable to reset "
    "it.  Please contact Qorvane, Inc. for further assistance.";
const std::string kInserted = "Marovell has successfully written a new header record to the file.";
const std::string kOpenFailed =
    "Unable to open Fee.lf;FE.\r\rYou will not be able to perform this operation at this "
    "time.\r\rPlease contact Qorvane, Inc. for assistance.";
const std::string kFeeFileNotOpen =
    "Unable to open the fee.lf file.  Please be sure that this program is located on the local "
    "drive of a workstation that can access Marovell Host and that it is being executed from "
    "that workstation. Please contact Qorvane, Inc. if further assistance is needed.";
const std::string kRegistryUnreadable =
    "Not able to read the 'PhysicalName' value from the registry at this time.Please contact "
    "Qorvane, Inc. for assistance.";
const std::string kNoDataDirectory =
    "The Marovell data directory could not be read from the registry, so the fee file cannot "
    "be found.\r\rPlease contact Qorvane, Inc. for assistance.";

enum class Mode { kTerminal, kQt };
// kGate holds the user's next act until the test calls Program::Open: on the terminal the
// rest of the input is typed then, in windows the script waits for the gate file.
enum class Act { kRun, kCancel, kYes, kNo, kOk, kGate };

// The user's side: what to type on the terminal, or the script lines for the windows. On the
// terminal, the input after a gate is the second element.
std::pair<std::string, std::string> Render(Mode mode, const std::vector<Act>& acts,
                                           const fs::path& gate) {
  std::string text, afterGate;
  std::string* into = &text;
  for (Act act : acts) {
    if (mode == Mode::kTerminal) {
      static const char* typed[] = {"1\n", "2\n", "y\n", "n\n", ""};
      if (act == Act::kGate)
        into = &afterGate;
      else
        *into += typed[static_cast<int>(act)];
    } else {
      static const char* steps[] = {"click &Run\n", "click &Cancel\n", "answer Yes\n",
                                    "answer No\n", "answer OK\n"};
      text += act == Act::kGate ? "wait " + gate.string() + "\n" : steps[static_cast<int>(act)];
    }
  }
  return {text, afterGate};
}

// One run of the program, with its transcript: standard output on the terminal, the
// backend's log in windows.
class Program {
 public:
  // `tickStep`: the milliseconds the program's clock moves on at each reading (its test mode);
  // 0 stops it, so that no lock-retry interval ever ends.
  Program(Mode mode, const fs::path& work, const fs::path& registry, const std::vector<Act>& acts,
          uint32_t tickStep = 0)
      : mode_(mode), work_(work) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                               "MAROVELL_UI_SCRIPT=", "MAROVELL_UI_LOG=", "MAROVELL_HKLM=",
                               "MAROVELL_TICK_STEP="})
        if (entry.rfind(drop, 0) == 0) entry.clear();
      if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("MAROVELL_HKLM=" + registry.string());
    env.push_back("MAROVELL_TICK_STEP=" + std::to_string(tickStep));
    const auto [text, afterGate] = Render(mode, acts, work / "gate");
    std::string input;
    if (mode == Mode::kQt) {
      std::ofstream(work / "script") << text;
      env.push_back("QT_QPA_PLATFORM=offscreen");
      env.push_back("MAROVELL_UI_SCRIPT=" + (work / "script").string());
      env.push_back("MAROVELL_UI_LOG=" + (work / "log").string());
    } else {
      input = text;
      afterGate_ = afterGate;
    }
    Start(env, input, std::find(acts.begin(), acts.end(), Act::kGate) != acts.end());
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }

  // Lets the user's acts after the gate go ahead.
  void Open() {
    if (mode_ == Mode::kQt) {
      std::ofstream(work_ / "gate") << "open\n";
      return;
    }
    ASSERT_GE(in_, 0);
    if (!afterGate_.empty()) {
      EXPECT_EQ(write(in_, afterGate_.data(), afterGate_.size()),
                static_cast<ssize_t>(afterGate_.size()));
    }
    close(in_);
    in_ = -1;
  }

  // Waits until the transcript shows text; false after the timeout.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (Transcript().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      Pump(20);
    }
    return true;
  }

  // Waits for the exit; the exit status, or -1 when it had to be killed.
  int Finish(std::chrono::milliseconds timeout = 60s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      Pump(20);
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
      }
    }
    pid_ = -1;
    while (Pump(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The transcript line of a box, as this mode writes it.
  std::string BoxLine(const std::string& kind, const std::string& text) const {
    std::string shown = text;
    if (mode_ == Mode::kQt) {
      std::string escaped;
      for (char c : shown) escaped += c == '\r' ? std::string("\\r") : std::string(1, c);
      const char* buttons = kind == "Confirm" ? "Yes,No" : "OK";
      return "box:" + kind + ":" + buttons + ":" + escaped + "\n";
    }
    for (char& c : shown)
      if (c == '\r') c = '\n';
    return "[" + kind + "] " + shown + "\n";
  }

  // The boxes shown, in order, and nothing else.
  void ExpectBoxes(const std::vector<std::pair<std::string, std::string>>& boxes) {
    std::string transcript = Transcript();
    size_t at = 0;
    for (const auto& [kind, text] : boxes) {
      size_t found = transcript.find(BoxLine(kind, text), at);
      ASSERT_NE(found, std::string::npos) << "missing [" << kind << "] " << text << "\n---\n"
                                          << transcript << "\n---\n" << Errors();
      at = found + 1;
    }
    EXPECT_EQ(BoxCount(transcript), boxes.size()) << transcript;
  }

  std::string Transcript() const {
    if (mode_ == Mode::kTerminal) return output_;
    std::ifstream in(work_ / "log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Errors() const {
    std::ifstream in(work_ / "stderr");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // How many times the main form offered its buttons (terminal) or took a click (windows).
  size_t FormTurns() const {
    return Count(Transcript(), mode_ == Mode::kTerminal ? "Choice: " : "script:click ");
  }

 private:
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  size_t BoxCount(const std::string& transcript) const {
    if (mode_ == Mode::kQt) return Count("\n" + transcript, "\nbox:");
    size_t n = 0;
    for (const char* kind : {"[Information] ", "[Error] ", "[Warning] ", "[Confirm] "})
      n += Count(transcript, kind);
    return n;
  }

  void Start(const std::vector<std::string>& env, const std::string& input, bool gated) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::string program = platform::ProgramDirectory() + "/tallyset";
    std::string errors = (work_ / "stderr").string();
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(in[1]);
      close(out[0]);
      if (chdir(work_.c_str()) != 0) _exit(126);
      char* argv[] = {program.data(), nullptr};
      execve(program.c_str(), argv, envp.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // The whole input at once, then end of input: a user who has typed ahead (up to the gate,
    // when there is one).
    if (!input.empty()) {
      EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    }
    if (gated)
      in_ = in[1];
    else
      close(in[1]);
    out_ = out[0];
  }

  // Reads what the program printed; false when there was nothing.
  bool Pump(int waitMs) {
    if (out_ < 0) {
      if (waitMs) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      return false;
    }
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) {
      close(out_);
      out_ = -1;
      return false;
    }
    output_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  Mode mode_;
  fs::path work_;
  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;  // the terminal input while a gate holds the rest back
  std::string afterGate_;
  std::string output_;
};

class TallysetE2eTest : public ::testing::TestWithParam<Mode> {
 protected:
  // The data set is built once and copied for each test: building it is the slow part.
  static void SetUpTestSuite() {
    if (!sampleSet_) {
      sampleSet_ = new test_support::TempDir("tallyset");
      sampledata::Options options = sampledata::DefaultOptions();
      options.feeHeader = false;
      options.communicationFile.clear();
      sampledata::BuildDataSet(sampleSet_->File("data"), options);
    }
  }
  static void TearDownTestSuite() {
    delete sampleSet_;
    sampleSet_ = nullptr;
  }
  void SetUp() override {
    data_ = dir_.File("data");
    work_ = dir_.File("work");
    fs::create_directories(work_);
    fs::copy(sampleSet_->File("data"), data_, fs::copy_options::recursive);
    registry_ = dir_.File("hklm.reg");
    sampledata::WriteRegistryFile(registry_.string(), data_.string());
    fee_ = (data_ / "Fee.lf").string();
  }
  // The data set's fee file, with a header behind its fee rows when asked for. The header's
  // counter differs from the one the reset writes, so that a rewrite shows.
  void FeeFile(bool withHeader) {
    if (withHeader) sampledata::InsertRecords(fee_, {tallytest::FeeRecord(kHeaderKey, 'h')});
  }
  std::vector<std::string> Records() { return sampledata::ReadAllRecords(fee_); }
  std::unique_ptr<Program> Start(const std::vector<Act>& acts) {
    return std::make_unique<Program>(GetParam(), work_, registry_, acts);
  }

  static inline test_support::TempDir* sampleSet_ = nullptr;
  test_support::TempDir dir_{"tallyset"};
  fs::path data_, work_, registry_;
  std::string fee_;
};

uint32_t AutoNumber(const std::string& record) {
  uint32_t number = 0;
  std::memcpy(&number, record.data(), 4);
  return number;
}

TEST_P(TallysetE2eTest, HeaderPresentIsRewrittenKeepingItsPrefix) {
  FeeFile(true);
  std::vector<std::string> before = Records();
  auto program = Start({Act::kRun, Act::kYes, Act::kOk});
  ASSERT_EQ(program->Finish(), 0) << program->Errors();
  program->ExpectBoxes({{"Confirm", kConfirm}, {"Information", kUpdated}});
  std::vector<std::string> after = Records();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::equal(before.begin(), before.end() - 1, after.begin()));
  const std::string& header = after.back();
  EXPECT_EQ(header.substr(0, 4), before.back().substr(0, 4));
  EXPECT_EQ(header.substr(4), tallytest::ExpectedHeaderImage());
  EXPECT_EQ(header.substr(30, 8), "  211350");
}

TEST_P(TallysetE2eTest, HeaderAbsentIsInserted) {
  FeeFile(false);
  std::vector<std::string> before = Records();
  ASSERT_FALSE(before.empty());
  auto program = Start({Act::kRun, Act::kYes, Act::kOk});
  ASSERT_EQ(program->Finish(), 0) << program->Errors();
  program->ExpectBoxes({{"Confirm", kConfirm}, {"Information", kInserted}});
  std::vector<std::string> after = Records();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  // Written with a zero prefix, numbered by the engine.
  EXPECT_EQ(AutoNumber(after.back()), AutoNumber(before.back()) + 1);
  EXPECT_EQ(after.back().substr(4), tallytest::ExpectedHeaderImage());
}

TEST_P(TallysetE2eTest, MissingFeeFileGivesBothMessagesThenTheProgramEnds) {
  fs::remove(fee_);
  fs::remove(fee_ + ".lck");
  // A second Run is typed ahead; the program must have ended before taking it.
  auto program = Start({Act::kRun, Act::kYes, Act::kOk, Act::kOk, Act::kRun, Act::kYes});
  ASSERT_EQ(program->Finish(), 1) << program->Errors();
  program->ExpectBoxes(
      {{"Confirm", kConfirm}, {"Error", kOpenFailed}, {"Error", kFeeFileNotOpen}});
  EXPECT_EQ(program->FormTurns(), 1u) << program->Transcript();
  EXPECT_FALSE(fs::exists(fee_));
}

TEST_P(TallysetE2eTest, NoAtTheConfirmationChangesNothing) {
  FeeFile(true);
  std::vector<std::string> before = Records();
  auto program = Start({Act::kRun, Act::kNo, Act::kCancel});
  ASSERT_EQ(program->Finish(), 0) << program->Errors();
  program->ExpectBoxes({{"Confirm", kConfirm}});
  EXPECT_EQ(Records(), before);
  EXPECT_EQ(program->FormTurns(), 2u) << program->Transcript();
}

TEST_P(TallysetE2eTest, RegistryWithoutTheValueStopsWithAClearMessage) {
  FeeFile(true);
  tallytest::WriteRegistry(registry_, nullptr);
  std::vector<std::string> before = Records();
  auto program = Start({Act::kRun, Act::kYes, Act::kOk, Act::kRun, Act::kYes});
  ASSERT_EQ(program->Finish(), 1) << program->Errors();
  program->ExpectBoxes({{"Confirm", kConfirm}, {"Error", kNoDataDirectory}});
  EXPECT_EQ(program->FormTurns(), 1u) << program->Transcript();
  EXPECT_EQ(Records(), before);
  EXPECT_FALSE(fs::exists("/Fee.lf"));
}

TEST_P(TallysetE2eTest, RegistryWithoutTheKeyIsReportedAtStartThenStops) {
  fs::remove(registry_);
  auto program = Start({Act::kOk, Act::kRun, Act::kYes, Act::kOk});
  ASSERT_EQ(program->Finish(), 1) << program->Errors();
  program->ExpectBoxes({{"Information", kRegistryUnreadable},
                        {"Confirm", kConfirm},
                        {"Error", kNoDataDirectory}});
}

TEST_P(TallysetE2eTest, FeeFileOfAnotherRecordLengthIsRefusedUnchanged) {
  // Shorter records would take the header cut short; longer ones cannot be read into it.
  for (uint16_t length : {40, 79, 81}) {
    SCOPED_TRACE(length);
    sampledata::FileSpec spec = sampledata::ProductFile("Fee.lf");
    spec.recordLength = length;
    sampledata::CreateRecordFile(fee_, spec);
    const fs::path work = work_ / std::to_string(length);
    fs::create_directories(work);
    Program program(GetParam(), work, registry_, {Act::kRun, Act::kYes, Act::kOk});
    ASSERT_EQ(program.Finish(), 1) << program.Errors();
    EXPECT_NE(program.Transcript().find("The fee file's records are not the length of a fee "
                                        "record"),
              std::string::npos)
        << program.Transcript();
    EXPECT_TRUE(Records().empty());
  }
}

TEST_P(TallysetE2eTest, TwoRunsAtOnceOnAFileWithoutHeaderLeaveOneHeader) {
  // Both may find no header; the race is lost only some of the time, so it is run a few times.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fs::copy_file(sampleSet_->File("data/Fee.lf"), fee_,
                  fs::copy_options::overwrite_existing);
    const size_t before = Records().size();
    // Each run with a work directory of its own, for its script and its log.
    std::vector<std::unique_ptr<Program>> runs;
    for (const char* name : {"first", "second"}) {
      const fs::path work = work_ / (name + std::to_string(round));
      fs::create_directories(work);
      runs.push_back(std::make_unique<Program>(GetParam(), work, registry_,
                                               std::vector<Act>{Act::kRun, Act::kYes, Act::kOk}));
    }
    Program* first = runs[0].get();
    Program* second = runs[1].get();
    ASSERT_EQ(first->Finish(), 0) << first->Errors();
    ASSERT_EQ(second->Finish(), 0) << second->Errors();
    std::vector<std::string> after = Records();
    ASSERT_EQ(after.size(), before + 1) << "a header for each run";
    EXPECT_EQ(after.back().substr(4), tallytest::ExpectedHeaderImage());
    size_t inserted = 0;
    for (Program* p : {first, second}) {
      const std::string t = p->Transcript();
      EXPECT_TRUE(t.find(kInserted) != std::string::npos || t.find(kUpdated) != std::string::npos)
          << t;
      inserted += t.find(kInserted) != std::string::npos;
    }
    EXPECT_EQ(inserted, 1u);
  }
}

// The test process holds the header locked, as another workstation would. The program's
// clock is the test's: it stands still, so the lock-retry interval never ends however long
// the lock is held, or it moves on past the interval at each reading, so that the first
// locked retry asks. The lock is let go while the program waits: before its clock could end
// an interval, or while the lock question waits at a gate for the user's answer.
constexpr uint32_t kPastTheInterval = 3001;

struct LockCase {
  const char* name;
  uint32_t tickStep;
  std::vector<Act> acts;
  size_t questions;
  bool updated;
};

class LockedHeaderE2eTest : public TallysetE2eTest {
 protected:
  void Run(const LockCase& c) {
    FeeFile(true);
    std::vector<std::string> before = Records();
    FeeClient other(data_, true);
    other.LockHeader();
    Program program(GetParam(), work_, registry_, c.acts, c.tickStep);
    const std::string outcome = c.updated ? kUpdated : kUpdateFailed;
    const bool gated = std::find(c.acts.begin(), c.acts.end(), Act::kGate) != c.acts.end();
    if (gated) {
      ASSERT_TRUE(program.WaitFor(program.BoxLine("Confirm", kLockQuestion), 30s))
          << program.Transcript() << program.Errors();
    } else if (c.tickStep == 0) {
      ASSERT_TRUE(program.WaitFor(program.BoxLine("Confirm", kConfirm), 30s))
          << program.Transcript() << program.Errors();
      // Time to reach the locked update; its clock stands still, so it waits however long.
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(program.Transcript().find(outcome), std::string::npos) << program.Transcript();
    } else {
      // No is typed ahead: the program gives up while the lock is held.
      ASSERT_TRUE(program.WaitFor(outcome, 30s)) << program.Transcript() << program.Errors();
    }
    other.Release();
    if (gated) program.Open();
    ASSERT_EQ(program.Finish(), c.updated ? 0 : 1) << program.Errors();
    std::vector<std::pair<std::string, std::string>> boxes{{"Confirm", kConfirm}};
    for (size_t i = 0; i < c.questions; ++i) boxes.push_back({"Confirm", kLockQuestion});
    boxes.push_back({c.updated ? "Information" : "Error", outcome});
    program.ExpectBoxes(boxes);
    std::vector<std::string> after = Records();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back().substr(4) == tallytest::ExpectedHeaderImage(), c.updated);
    if (!c.updated) {
      EXPECT_EQ(after, before);
    }
  }
};

TEST_P(LockedHeaderE2eTest, LockShorterThanTheIntervalIsWaitedOutSilently) {
  Run({"short", 0, {Act::kRun, Act::kYes, Act::kOk}, 0, true});
}

TEST_P(LockedHeaderE2eTest, LockLongerThanTheIntervalAsksAndYesRetries) {
  // The question comes once the interval has passed; Yes starts another, within which the
  // lock ends.
  Run({"long-yes", kPastTheInterval, {Act::kRun, Act::kYes, Act::kGate, Act::kYes, Act::kOk}, 1,
       true});
}

TEST_P(LockedHeaderE2eTest, LockLongerThanTheIntervalAsksAndNoGivesUp) {
  Run({"long-no", kPastTheInterval, {Act::kRun, Act::kYes, Act::kNo, Act::kOk}, 1, false});
}

TEST_P(LockedHeaderE2eTest, RunThatResetsAfterOneThatFailedEndsWithSuccess) {
  // The exit status tells of the counter as the program leaves it.
  FeeFile(true);
  FeeClient other(data_, true);
  other.LockHeader();
  Program program(GetParam(), work_, registry_,
                  {Act::kRun, Act::kYes, Act::kNo, Act::kOk, Act::kGate, Act::kRun, Act::kYes,
                   Act::kOk, Act::kCancel},
                  kPastTheInterval);
  ASSERT_TRUE(program.WaitFor(kUpdateFailed, 30s)) << program.Transcript() << program.Errors();
  other.Release();
  program.Open();
  ASSERT_EQ(program.Finish(), 0) << program.Errors();
  program.ExpectBoxes({{"Confirm", kConfirm},
                       {"Confirm", kLockQuestion},
                       {"Error", kUpdateFailed},
                       {"Confirm", kConfirm},
                       {"Information", kUpdated}});
  EXPECT_EQ(Records().back().substr(4), tallytest::ExpectedHeaderImage());
}

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kQt ? "Qt" : "Terminal";
}

INSTANTIATE_TEST_SUITE_P(Modes, TallysetE2eTest, ::testing::Values(Mode::kTerminal, Mode::kQt),
                         ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, LockedHeaderE2eTest,
                         ::testing::Values(Mode::kTerminal, Mode::kQt), ModeName);

}  // namespace
