// Mergolt run whole on sample data sets: what every file holds afterwards, the report, the
// messages, and what a failure, a cancel or a kill leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "recfiles/FieldInfo.h"
#include "tests/e2e/mergolt/MergoltRunner.h"
#include "tests/platform/TempRegistry.h"

namespace mergolt_e2e {
namespace {

using sampledata::WorkItem;

// Places in a case record from byte 5 on.
constexpr size_t kLeftJustSfx = 118, kFirst10LastName = 125, kCaseCCA = 135,
                 kLeftCaseClient = 407, kRightCaseClient = 421;
// Places in a client record from byte 5 on.
constexpr size_t kCapLastName = 7, kClientCCA = 365;

const std::string kSuccess = "The global change operation completed successfully!";

std::string Pad(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}
std::string Trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

const std::string* Find(const FileRecords& records, const std::string& key) {
  for (const std::string& r : records)
    if (r.compare(0, key.size(), key) == 0) return &r;
  return nullptr;
}

// Offsets and sizes (from byte 5) of the case record's 38 amounts.
std::vector<std::pair<size_t, size_t>> CaseAmounts() {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t byte = 187; byte <= 391; byte += 6) out.push_back({byte - 5, 6});
  for (size_t byte = 397; byte <= 407; byte += 5) out.push_back({byte - 5, 5});
  return out;
}

double Packed(const std::string& bytes) {
  TPacDecFieldInfo f;
  f.SetSize(static_cast<int32_t>(bytes.size()));
  f.Decimals = 2;
  f.Value = bytes;
  return f.GetAsFloat();
}

// A case record moved to a new key, with the name and CCA code of the client that owns it.
std::string MovedCase(std::string data, const std::string& newKey, const std::string& owner) {
  const std::string client = newKey.substr(0, 7), suffix = newKey.substr(7, 7);
  const std::string left = Pad(Trimmed(suffix), 7);
  data.replace(0, 14, newKey);
  data.replace(kLeftJustSfx, 7, left);
  data.replace(kFirst10LastName, 10, Pad(Trimmed(owner.substr(kCapLastName, 6)), 10));
  data.replace(kCaseCCA, 4, owner.substr(kClientCCA, 4));
  data.replace(kLeftCaseClient, 14, left + client);
  data.replace(kRightCaseClient, 14, suffix + client);
  return data;
}

class MergoltRun : public ::testing::Test {
 protected:
  DataSet set_;
};

TEST_F(MergoltRun, ChangeWholeClientMergeSingleMatterMergeAndWholeClientChange) {
  set_.options.work = {
      {"ACME", "002", "ACME", "009", false},    // a single matter changes its number
      {"BAKER", "", "DELTA", "", true},         // a whole client merges into another
      {"CARTER", "001", "DELTA", "005", true},  // a single matter merges into another
      {"ACME", "777", "ACME", "778", false},    // a matter the case file does not hold
      {"CARTER", "", "CARSON", "", false},      // a whole client changes its number
  };
  set_.Build();
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(kSuccess), std::string::npos) << r.output;
  const Snapshot after = set_.Take();

  const std::vector<Move> moves = {{Key("ACME", "002"), Key("ACME", "009"), true},
                                   {Key("BAKER", "001"), Key("DELTA", "001"), true},
                                   {Key("BAKER", "002"), Key("DELTA", "002"), true},
                                   {Key("CARTER", "001"), Key("DELTA", "005"), false},
                                   {Key("CARTER", "002"), Key("CARSON", "002"), true}};
  EXPECT_EQ(KeyedFiles(after), Expected(before, moves));

  // The report, line by line.
  std::string report = set_.Report();
  EXPECT_EQ(report.rfind("Printed on 04/15/2025 at ", 0), 0u) << report;
  EXPECT_NE(report.find("CLIENT AND MATTER GLOBAL CHANGE"), std::string::npos);
  EXPECT_EQ(set_.ReportLines(),
            (std::vector<std::string>{
                "Changed ACME-002 to ACME-009", "Merged BAKER into DELTA", "Merged BAKER into DELTA",
                "Merged CARTER-001 into DELTA-005",
                "Not found: ACME-777 is not in the case file; nothing was changed for it.",
                "Changed CARTER     002 to CARSON     002"}));

  // Clients: the merged client is gone, the changed one has its new code, the others are
  // as they were.
  const FileRecords& clientsBefore = before.at("YClient.lf");
  FileRecords clientsExpected;
  for (std::string c : clientsBefore) {
    if (c.compare(0, 7, Pad("BAKER", 7)) == 0) continue;
    if (c.compare(0, 7, Pad("CARTER", 7)) == 0) c.replace(0, 7, Pad("CARSON", 7));
    clientsExpected.push_back(c);
  }
  std::sort(clientsExpected.begin(), clientsExpected.end());
  EXPECT_EQ(after.at("YClient.lf"), clientsExpected);
  const std::string acme = *Find(clientsBefore, Pad("ACME", 7));
  const std::string delta = *Find(clientsBefore, Pad("DELTA", 7));
  const std::string carter = *Find(clientsBefore, Pad("CARTER", 7));

  // Cases: moved under their new keys with every other byte kept; the merged-away single
  // matter is gone and its amounts are added into its target.
  const FileRecords& casesBefore = before.at("YCase.lf");
  const FileRecords& casesAfter = after.at("YCase.lf");
  EXPECT_EQ(casesAfter.size(), casesBefore.size() - 1);
  EXPECT_EQ(*Find(casesAfter, Key("ACME", "009")),
            MovedCase(*Find(casesBefore, Key("ACME", "002")), Key("ACME", "009"), acme));
  for (const char* m : {"001", "002"})
    EXPECT_EQ(*Find(casesAfter, Key("DELTA", m)),
              MovedCase(*Find(casesBefore, Key("BAKER", m)), Key("DELTA", m), delta))
        << "merged matters belong to the client they were merged into";
  EXPECT_EQ(*Find(casesAfter, Key("CARSON", "002")),
            MovedCase(*Find(casesBefore, Key("CARTER", "002")), Key("CARSON", "002"), carter));
  for (const std::string& gone : {Key("ACME", "002"), Key("BAKER", "001"), Key("CARTER", "001"),
                                  Key("CARTER", "002")})
    EXPECT_EQ(Find(casesAfter, gone), nullptr) << gone;
  const std::string& source = *Find(casesBefore, Key("CARTER", "001"));
  const std::string& target = *Find(casesBefore, Key("DELTA", "005"));
  const std::string& merged = *Find(casesAfter, Key("DELTA", "005"));
  double total = 0;
  for (auto [offset, size] : CaseAmounts()) {
    double sum = Packed(source.substr(offset, size)) + Packed(target.substr(offset, size));
    EXPECT_NEAR(Packed(merged.substr(offset, size)), sum, 0.001) << offset;
    total += std::fabs(sum);
  }
  EXPECT_GT(total, 0) << "the sample matters carry amounts";
  std::string rest = merged, targetRest = target;
  for (auto [offset, size] : CaseAmounts()) {
    rest.replace(offset, size, size, '#');
    targetRest.replace(offset, size, size, '#');
  }
  EXPECT_EQ(rest, targetRest) << "only the amounts of the target change";

  // General ledger: one pair for each posted fee and bill that moved (four per matter),
  // negated then as they are, under the new keys.
  const FileRecords& glac = after.at("Glac01");
  EXPECT_EQ(glac.size(), 40u);
  double sums[10] = {};
  for (const std::string& g : glac) {
    std::string key = g.substr(0, 14);
    EXPECT_TRUE(key == Key("ACME", "009") || key == Key("DELTA", "001") ||
                key == Key("DELTA", "002") || key == Key("DELTA", "005") ||
                key == Key("CARSON", "002"))
        << key;
    EXPECT_EQ(g.substr(26, 6), "450415") << "entry date from the parameter string";
    const std::pair<size_t, size_t> amounts[] = {{36, 4}, {40, 6}, {50, 4}, {54, 6}, {60, 6},
                                                 {66, 6}, {72, 6}, {78, 6}, {84, 6}, {90, 6}};
    for (size_t i = 0; i < 10; ++i) sums[i] += Packed(g.substr(amounts[i].first, amounts[i].second));
  }
  for (double s : sums) EXPECT_NEAR(s, 0, 0.001);

  // The manager file's rows of the merged matters meet the merge target's rows under its
  // unique client key and stay as they were; CARTER's row (of the matter merged away) goes
  // with the client when the client changes, so that no row names a client that is gone.
  FileRecords managerExpected;
  for (std::string row : before.at("CmData/MGRDT005.Lcm")) {
    if (row.compare(0, 7, Pad("CARTER", 7)) == 0) row.replace(0, 7, Pad("CARSON", 7));
    managerExpected.push_back(row);
  }
  std::sort(managerExpected.begin(), managerExpected.end());
  EXPECT_EQ(after.at("CmData/MGRDT005.Lcm"), managerExpected);
}

TEST_F(MergoltRun, ChainsAndSwapsInOneListEachWorkOnWhatTheItemBeforeLeft) {
  // Two whole clients swap their codes through a third; two matters swap their numbers
  // through a third; each item sees the files as the item before it left them.
  set_.options.work = {{"ACME", "", "TEMP", "", false},
                       {"BAKER", "", "ACME", "", false},
                       {"TEMP", "", "BAKER", "", false},
                       {"CARTER", "001", "CARTER", "009", false},
                       {"CARTER", "002", "CARTER", "001", false},
                       {"CARTER", "009", "CARTER", "002", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<Move> moves;
  for (const char* s : {"001", "002", "003"})
    moves.push_back({Key("ACME", s), Key("TEMP", s), true});
  for (const char* s : {"001", "002"}) moves.push_back({Key("BAKER", s), Key("ACME", s), true});
  for (const char* s : {"001", "002", "003"})
    moves.push_back({Key("TEMP", s), Key("BAKER", s), true});
  moves.push_back({Key("CARTER", "001"), Key("CARTER", "009"), true});
  moves.push_back({Key("CARTER", "002"), Key("CARTER", "001"), true});
  moves.push_back({Key("CARTER", "009"), Key("CARTER", "002"), true});
  const Snapshot after = set_.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, moves));
  // The client records swapped codes, and every case record carries its own client's name.
  const FileRecords& clients = before.at("YClient.lf");
  const std::string acme = *Find(clients, Pad("ACME", 7)), baker = *Find(clients, Pad("BAKER", 7));
  ASSERT_NE(Find(after.at("YClient.lf"), Pad("BAKER", 7)), nullptr);
  EXPECT_EQ(Find(after.at("YClient.lf"), Pad("BAKER", 7))->substr(7), acme.substr(7));
  EXPECT_EQ(Find(after.at("YClient.lf"), Pad("ACME", 7))->substr(7), baker.substr(7));
  for (const char* s : {"001", "002", "003"})
    EXPECT_EQ(*Find(after.at("YCase.lf"), Key("BAKER", s)),
              MovedCase(*Find(before.at("YCase.lf"), Key("ACME", s)), Key("BAKER", s), acme));
  EXPECT_EQ(after.at("YCase.lf").size(), before.at("YCase.lf").size());
}

TEST_F(MergoltRun, ManagerRowsFollowTheirOwnMatterOnly) {
  set_.options.work = {{"ACME", "001", "ACME", "007", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  ASSERT_EQ(r.status, 0) << r.output;
  FileRecords expected = before.at("CmData/MGRDT005.Lcm");
  for (std::string& row : expected)
    if (row.compare(0, 14, Key("ACME", "001")) == 0) row.replace(7, 7, Pad("", 4) + "007");
  std::sort(expected.begin(), expected.end());
  // BAKER, CARTER share the suffix 001 and keep it.
  const Snapshot after = set_.Take();
  EXPECT_EQ(after.at("CmData/MGRDT005.Lcm"), expected);
  // The matter's fee split names it twice: both passes rewrite it.
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "001"), Key("ACME", "007"), true}}));
  EXPECT_NE(std::find(after.at("FSplit.lf").begin(), after.at("FSplit.lf").end(),
                      Key("ACME", "007") + Key("ACME", "007") + "  050.00"),
            after.at("FSplit.lf").end());
}

TEST_F(MergoltRun, DiscontinueInTheSuffixDialogRollsTheItemBack) {
  set_.options.work = {{"ACME", "002", "ACME", "009", false}, {"BAKER", "", "ACME", "", true}};
  set_.Build();
  const Snapshot before = set_.Take();
  // The dialog: keep the edit box empty, choose the second button (discontinue).
  RunResult r = set_.Run("\n2\n");
  EXPECT_NE(r.output.find("The matter ACME       001 already exists."), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("merging BAKER into ACME:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Global change operation has been cancelled."), std::string::npos);
  EXPECT_EQ(r.output.find(kSuccess), std::string::npos);
  const Snapshot after = set_.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));
  EXPECT_EQ(after.at("YClient.lf"), before.at("YClient.lf"));
  EXPECT_EQ(after.at("Glac01").size(), 8u) << "the first item's postings only";
  EXPECT_EQ(set_.ReportLines(), std::vector<std::string>{"Changed ACME-002 to ACME-009"});
}

TEST_F(MergoltRun, QtWindowsSuffixDialogAnsweredThroughTheScript) {
  set_.options.work = {{"ACME", "002", "ACME", "009", false}, {"BAKER", "", "ACME", "", true}};
  set_.Build();
  const Snapshot before = set_.Take();
  // The windows on Qt's offscreen platform, driven by a scripted user: the merge meets
  // ACME-001, the dialog gets a new suffix, the completion box its OK; the main form is
  // closed when the script ends.
  std::ofstream(set_.dir / "script") << "type x1\n"
                                        "click &Proceed with global change\n"
                                        "answer OK\n";
  set_.environment = {{"QT_QPA_PLATFORM", "offscreen"},
                      {"MAROVELL_UI_SCRIPT", (set_.dir / "script").string()},
                      {"MAROVELL_UI_LOG", (set_.dir / "log").string()}};
  RunResult r = set_.Run();
  std::ifstream in(set_.dir / "log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(r.status, 0) << r.output << log;
  // What the windows showed and the user did, in this order.
  size_t at = 0;
  const std::vector<std::string> steps = {
      "form:Form1:Marovell Client and Matter Global Change\n",
      "form:Form2:Marovell Global Change - case suffix needed\n",
      "script:type x1\n",
      "script:click &Proceed with global change\n",
      "box:Confirm:OK:" + kSuccess + "\n",
      "script:answer OK\n",
      "script: end, closing Form1\n"};
  for (const std::string& line : steps) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
  }
  EXPECT_EQ(log.find("box:Error"), std::string::npos) << log;
  EXPECT_EQ(log.find("mismatch"), std::string::npos) << log;
  EXPECT_EQ(set_.ReportLines(),
            (std::vector<std::string>{"Changed ACME-002 to ACME-009", "Merged BAKER into ACME",
                                      "Merged BAKER into ACME"}));
  const Snapshot after = set_.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true},
                                                 {Key("BAKER", "001"), Key("ACME", "X1"), true},
                                                 {Key("BAKER", "002"), Key("ACME", "002"), true}}));
  EXPECT_EQ(Find(after.at("YClient.lf"), Pad("BAKER", 7)), nullptr);
}

TEST_F(MergoltRun, WarningModeAsksForEverySuffixInUseAndMovesMattersToTheChosenOnes) {
  set_.options.suffixCheckMode = 'W';
  set_.options.work = {{"BAKER", "", "NEWCO", "", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  // Both suffixes of BAKER are in use by ACME too: the dialog comes twice, offering the
  // suffix itself; the user types another each time and proceeds.
  RunResult r = set_.Run("x1\n1\nx2\n1\n");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("The matter suffix     001 already exists.  Your system settings "
                          "indicate that you wish to be warned"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("New case suffix [    001]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Discontinue merging BAKER into 001"), std::string::npos) << r.output;
  EXPECT_EQ(set_.ReportLines(),
            (std::vector<std::string>{"Changed BAKER      001 to NEWCO       X1",
                                      "Changed BAKER      002 to NEWCO       X2"}));
  EXPECT_EQ(KeyedFiles(set_.Take()),
            Expected(before, {{Key("BAKER", "001"), Key("NEWCO", "X1"), true},
                              {Key("BAKER", "002"), Key("NEWCO", "X2"), true}}));
}

TEST_F(MergoltRun, UniqueModeRefusesAChosenSuffixTheTargetClientAlreadyHas) {
  set_.options.suffixCheckMode = 'P';
  set_.options.work = {{"BAKER", "", "DELTA", "", true}};
  set_.Build();
  const Snapshot before = set_.Take();
  // The first suffix in use elsewhere asks; the suffix typed is one DELTA has.
  RunResult r = set_.Run("005\n1\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("The matter suffix     001 already exists.  Your system settings "
                          "indicate that case suffixes must be unique."),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("merging BAKER into DELTA:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("The matter DELTA      005 already exists."), std::string::npos)
      << r.output;
  EXPECT_EQ(set_.Take(), before);
  EXPECT_TRUE(set_.ReportLines().empty());
}

TEST_F(MergoltRun, FailureInTheSecondItemLeavesTheFirstCommittedAndNoTraceOfTheSecond) {
  set_.options.work = {{"ACME", "002", "ACME", "009", false},
                       {"CARTER", "001", "DELTA", "999", true},
                       {"ACME", "003", "ACME", "008", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("The following error was encountered upon merging CARTER-001 into "
                          "DELTA-999:"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The matter into which CARTER     001 was to be merged, DELTA      999"
                          "  could not be found."),
            std::string::npos);
  const Snapshot after = set_.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));
  EXPECT_EQ(after.at("YCase.lf").size(), before.at("YCase.lf").size());
  EXPECT_NE(Find(after.at("YCase.lf"), Key("CARTER", "001")), nullptr);
  EXPECT_NE(Find(after.at("YCase.lf"), Key("ACME", "003")), nullptr) << "item 3 never ran";
  EXPECT_EQ(after.at("Glac01").size(), 8u);
  EXPECT_EQ(set_.ReportLines(), std::vector<std::string>{"Changed ACME-002 to ACME-009"});
}

TEST_F(MergoltRun, RolledBackItemLeavesNoReportLine) {
  // Matters whose client record is missing: every matter is moved, then the client record
  // cannot be, and the whole item goes back.
  set_.options.work = {{"ACME", "002", "ACME", "009", false}, {"GHOST", "", "SPIRIT", "", false}};
  set_.Build();
  sampledata::Client ghost{"GHOST", "Gus", "Ghost", "C666", {{"001", "Haunting"}, {"002", "Chains"}}};
  for (const sampledata::Matter& m : ghost.matters) sampledata::AddMatter(set_.data.string(), ghost, m);
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Changing GHOST      002 to SPIRIT     002"), std::string::npos)
      << "the item got as far as its last matter: " << r.output;
  EXPECT_NE(r.output.find("The client to be changed, GHOST, could not be located in the client file."),
            std::string::npos);
  EXPECT_EQ(set_.ReportLines(), std::vector<std::string>{"Changed ACME-002 to ACME-009"});
  EXPECT_EQ(KeyedFiles(set_.Take()), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));
}

TEST_F(MergoltRun, ReportThatCannotBeWrittenEndsTheRunBeforeTheNextItem) {
  set_.options.work = {{"ACME", "002", "ACME", "009", false}, {"ACME", "003", "ACME", "008", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  RunResult r = set_.Run("", sampledata::ParameterString(set_.options, "450415", "/dev/full"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unable to write the report file /dev/full."), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The changes of this item have been made; the report does not show "
                          "them."),
            std::string::npos)
      << "the first item is committed, and the box must say so: " << r.output;
  EXPECT_EQ(KeyedFiles(set_.Take()), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));

  // With no item to flush after, the loss shows when the report is closed: still a failure.
  sampledata::WriteWorkList((set_.data / "GCWORK01").string(), {});
  r = set_.Run("", sampledata::ParameterString(set_.options, "450415", "/dev/full"));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Unable to write the report file /dev/full."), std::string::npos)
      << r.output;
}

TEST_F(MergoltRun, ItemsThatCannotWorkAreRefusedAndChangeNothing) {
  struct Case {
    WorkItem item;
    const char* message;
  } cases[] = {
      {{"ACME", "002", "ACME", "002", false}, "The old and the new client and matter of this work item are the same"},
      {{"ACME", "", "ACME", "", false}, "The old and the new client and matter of this work item are the same"},
      {{"BAKER", "", "ZULU", "", true}, "The client ZULU, into which BAKER was to be merged, could not be located in the client file."},
      // a single matter merged into a client that does not exist finds no target matter; its
      // item is rolled back
      {{"CARTER", "001", "ZULU", "001", true}, "The matter into which CARTER     001 was to be merged, ZULU       001  could not be found."},
      {{"BAKER", "", "DELTA", "", false}, "The client DELTA, to which BAKER was to be changed, already exists in the client file."},
      {{"ACME", "001", "ACME", "002", false}, "The matter ACME-002, to which ACME-001 was to be changed, already exists in the case file."},
      // A blank code would file the records under a client or matter without a number.
      {{"ACME", "", "", "", false}, "The work item gives no new client; nothing has been changed for it."},
      {{"ACME", "002", "", "003", false}, "The work item gives no new client; nothing has been changed for it."},
      {{"ACME", "002", "ACME", "", false}, "The work item gives no new matter; nothing has been changed for it."},
      {{"", "", "ACME", "", false}, "The work item gives no old client; nothing has been changed for it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    DataSet set;
    set.options.work = {c.item};
    set.Build();
    const Snapshot before = set.Take();
    RunResult r = set.Run();
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(kSuccess), std::string::npos);
    EXPECT_EQ(set.Take(), before);
    EXPECT_TRUE(set.ReportLines().empty());
  }
}

TEST_F(MergoltRun, MatterMissingFromTheCaseFileIsReported) {
  set_.options.work = {{"ACME", "077", "ACME", "078", false}, {"ACME", "002", "ACME", "009", false}};
  set_.Build();
  RunResult r = set_.Run();
  EXPECT_NE(r.output.find(kSuccess), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 matter(s) named in the work list could not be found in the case "
                          "file: ACME-077."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(set_.ReportLines(),
            (std::vector<std::string>{
                "Not found: ACME-077 is not in the case file; nothing was changed for it.",
                "Changed ACME-002 to ACME-009"}));
}

TEST_F(MergoltRun, StartUpFailuresStopBeforeAnyFileChanges) {
  set_.Build();
  const Snapshot before = set_.Take();
  // Two lines cannot hold a page header and a line.
  RunResult r = set_.Run("", sampledata::ParameterString(set_.options, "450415",
                                                         set_.reportFile.string(), 2));
  // A script that starts the program learns of every start-up failure from the exit status.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("upon startup:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Unable to parse input command line."), std::string::npos);
  EXPECT_FALSE(fs::exists(set_.reportFile));

  // A work list longer than the program's table.
  std::vector<WorkItem> many;
  for (int i = 0; i < 21; ++i) many.push_back({"ACME", "002", "ACME", std::to_string(100 + i), false});
  sampledata::WriteWorkList((set_.data / "GCWORK01").string(), many);
  r = set_.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("holds more than 20 items; no change has been made."), std::string::npos)
      << r.output;

  // No data directory in the registry.
  sampledata::WriteWorkList((set_.data / "GCWORK01").string(), set_.options.work);
  test_support::WriteRegistryFile(set_.registry.string(), "");
  r = set_.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unable to read the 'PhysicalName' value from the registry"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The data directory is not known"), std::string::npos);
  EXPECT_EQ(set_.Take(), before);
}

TEST_F(MergoltRun, DataFileThatCannotBeOpenedFailsTheFirstItemWithNoChange) {
  set_.Build();
  fs::remove(set_.data / "Cdesc.lf");
  const Snapshot before = set_.Take();
  RunResult r = set_.Run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Unable to open Cdesc.lf;CD."), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("You will not be able to perform this operation at this time."),
            std::string::npos);
  EXPECT_NE(r.output.find("encountered upon changing ACME-002 to ACME-009:"), std::string::npos)
      << "start-up goes on; the first item meets the missing file";
  EXPECT_EQ(r.output.find(kSuccess), std::string::npos);
  EXPECT_EQ(set_.Take(), before);
  EXPECT_TRUE(set_.ReportLines().empty());
}

TEST_F(MergoltRun, KillDuringAnItemLeavesEveryFileAsBeforeIt) {
  // One client with enough matters that its change takes a while.
  sampledata::Client big{"BIG", "Bea", "Bigelow", "C009", {}};
  for (int i = 1; i <= 150; ++i) big.matters.push_back({std::to_string(i), "Matter " + std::to_string(i)});
  set_.options.clients.push_back(big);
  set_.options.work = {{"ACME", "002", "ACME", "009", false}, {"BIG", "", "HUGE", "", false}};
  set_.Build();
  const Snapshot before = set_.Take();
  int pid = set_.Start();
  // Wait until the second item is well under way.
  const fs::path output = set_.dir / "output.txt";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool underway = false;
  while (!underway && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    underway = text.find("Changing BIG         20 to HUGE        20") != std::string::npos;
    if (!underway) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(underway);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  const Snapshot after = set_.Take();
  EXPECT_EQ(KeyedFiles(after), Expected(before, {{Key("ACME", "002"), Key("ACME", "009"), true}}));
  EXPECT_EQ(after.at("YClient.lf"), before.at("YClient.lf"));
  EXPECT_EQ(after.at("YCase.lf").size(), before.at("YCase.lf").size());
  for (const std::string& c : after.at("YCase.lf")) EXPECT_NE(c.compare(0, 7, Pad("HUGE", 7)), 0);
  EXPECT_EQ(after.at("Glac01").size(), 8u);
}

}  // namespace
}  // namespace mergolt_e2e
