// The invoice number reset program's units in process: registry lookup, record update with
// its lock retry, open by number, and the reset form driven by a test script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "invreset/MVEditU.h"
#include "invreset/tallysetu.h"
#include "platform/TickCount.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"
#include "engines/btrieve/BtrApi.h"
#include "tests/invreset/FeeFiles.h"

namespace {

using namespace invreset;
using tallytest::FeeClient;
using tallytest::kHeaderKey;

const std::string kNotReadable =
    "Not able to read the 'PhysicalName' value from the registry at this time.Please contact "
    "Qorvane, Inc. for assistance.";

class InvresetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = dir_.File("hklm.reg");
    setenv("MAROVELL_HKLM", registry_.c_str(), 1);
  }
  void TearDown() override {
    platform::SetTickSource({});
    FreeAllFiles();
    UseLayoutCatalogue = false;
    DataDirectory().clear();
    RegistryDataDirectory().clear();
    Application().Reset();
    unsetenv("MAROVELL_HKLM");
  }
  std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const auto& box : ui_->boxes()) texts.push_back(box.text);
    return texts;
  }
  // A fee file with a header whose automatic number is 300 (bytes 00 00 01 2C).
  void FeeFileWithHeaderAt300() {
    tallytest::CreateFeeFile(dir_.path());
    FeeClient writer(dir_.path(), false);
    std::string header = tallytest::FeeRecord(kHeaderKey, 'h');
    header.replace(0, 4, std::string("\x2C\x01\x00\x00", 4));  // 300, as the engine stores it
    writer.Insert(header);
    writer.Insert(tallytest::FeeRecord(std::string(26, 'A'), 'a'));
  }
  // Opens the fee file as the reset does and reads the header into the fee layout.
  TBytes& OpenAndReadHeader() {
    UseLayoutCatalogue = true;
    DataDirectory() = dir_.path();
    OpenDataFile(FeeFileNumber);
    EXPECT_TRUE(IsFileOpen(FeeFileNumber)) << ::testing::PrintToString(BoxTexts());
    TBytes& buffer = FileSlots[FeeFileNumber].Structure->GetBuffer();
    EXPECT_TRUE(GetEqualRecord(FeeFileNumber, kHeaderKey, buffer, 0));
    return buffer;
  }
  // A clock that moves 100 ms per reading and runs `at` once when it passes `when`.
  void FakeClock(uint32_t when, std::function<void()> at) {
    platform::SetTickSource([this, when, at]() mutable {
      now_ += 100;
      if (at && now_ > when) std::exchange(at, nullptr)();
      return now_;
    });
  }

  test_support::TempDir dir_{"tallyset"};
  std::string registry_;
  ui::ScopedScriptedUi ui_;
  uint32_t now_ = 1000;
};

// ---- registry lookup ----

TEST(RegistryLocation, TableOfNamesAndModes) {
  const std::string aliases = "\\Software\\Quelt\\Btrieve\\Aliases\\";
  const std::string remote = "\\Software\\Qorvane\\Marovell\\Remote";
  const std::string host = "\\Software\\Qorvane\\Marovell\\Host";
  struct Case {
    const char* name;
    TRegistryMode mode;
    std::string key;
    std::string value;
  } cases[] = {
      {"PhysicalName", kPaths, aliases + "MVWIN", "PhysicalName"},
      {"CMDATA2", kPaths, aliases + "MVMNGR", "PhysicalName"},
      {"REMOTEDIR", kPaths, aliases + "MVWMAS", "PhysicalName"},
      {"remote", kPaths, aliases + "MVWIN", "remote"},  // prefixes compare case-sensitively
      {"PRINTEROPTS", kSettings, remote, "BatchPrintOptions"},
      {"BPRINTER1", kSettings, remote, "BatchPrinter"},
      {"APRINTER", kSettings, remote, "AuditPrinter"},
      {"REMOTE", kSettings, remote, "AuditPrinter"},
      {"PRINTER", kSettings, host, "PRINTER"},
      {"ModNum", kSettings, host, "ModNum"},
  };
  for (const Case& c : cases) {
    RegistryLocation location = LocateRegistryValue(c.name, c.mode);
    EXPECT_EQ(location.key, c.key) << c.name;
    EXPECT_EQ(location.valueName, c.value) << c.name;
  }
}

TEST_F(InvresetTest, DataDirectoryIsReadFromTheMvwinAlias) {
  const std::string directory = "/srv/marovell/data";
  tallytest::WriteRegistry(registry_, &directory);
  InitializeTallysetU();
  EXPECT_EQ(RegistryDataDirectory(), directory);
  EXPECT_TRUE(ui_->boxes().empty());
}

TEST_F(InvresetTest, MissingAliasKeyShowsOneBoxNamingTheValue) {
  InitializeTallysetU();  // no registry file at all
  EXPECT_EQ(RegistryDataDirectory(), "");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotReadable});
  EXPECT_EQ(ui_->boxes()[0].kind, mtInformation);
}

TEST_F(InvresetTest, ValueOfTheWrongTypeShowsTheBoxAndLeavesTheResultEmpty) {
  std::ofstream(registry_) << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quelt\\Btrieve\\"
                              "Aliases\\MVWIN]\n\"PhysicalName\"=dword:00000001\n";
  std::string result = "before";
  ReadRegistryValue("PhysicalName", kPaths, result);
  EXPECT_EQ(result, "");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{kNotReadable});
}

TEST_F(InvresetTest, FallbackFileIsOnlyForAMainFormNamedForm1) {
  std::string result = "x";
  EXPECT_FALSE(ReadRegistryFallback("\\Software\\Qorvane\\Marovell\\Host", "ModNum", result));
  EXPECT_EQ(result, "");
  Application().CreateForm<TForm>("Form1");
  // Now the file beside the program is read; there is none beside the test program.
  EXPECT_THROW(ReadRegistryFallback("\\Software\\Qorvane\\Marovell\\Host", "ModNum", result),
               Exception);
}

TEST(RegistryFallback, FirstMatchingLineDecides) {
  const std::string key = "\\Software\\Qorvane\\Marovell\\Host";
  struct Case {
    std::vector<std::string> lines;
    bool found;
    std::string result;
  } cases[] = {
      {{key + "\\ModNum=7"}, true, "7"},
      {{"x" + key + "\\ModNum=7", key + "\\ModNum=a=b"}, true, "a=b"},
      {{key + "\\ModNum="}, false, ""},                            // "=" last: no value
      {{key + "\\ModNum=", key + "\\ModNum=8"}, false, ""},      // later lines not read
      {{key + "\\ModNumber"}, true, key + "\\ModNumber"},          // no "=": the whole line
      {{key + "\\WTLen=1"}, false, ""},
  };
  for (const Case& c : cases) {
    TStringList lines;
    for (const std::string& line : c.lines) lines.Add(line);
    std::string result = "before";
    EXPECT_EQ(FindFallbackValue(lines, key, "ModNum", result), c.found) << c.lines[0];
    EXPECT_EQ(result, c.result) << c.lines[0];
  }
}

// ---- header image ----

TEST(HeaderImage, IsTheSeventySixBytesOfTheHeaderRecord) {
  EXPECT_EQ(BuildHeaderImage(), tallytest::ExpectedHeaderImage());
  EXPECT_EQ(BuildHeaderImage().size(), kHeaderImageSize);
}

// ---- record update ----

TEST_F(InvresetTest, UpdateSendsTheFoundPrefixFollowedByTheImage) {
  FeeFileWithHeaderAt300();
  TBytes& current = OpenAndReadHeader();
  ASSERT_EQ(std::string(current.begin(), current.begin() + 4), std::string("\x2C\x01\0\0", 4));
  UpdateRecord(FeeFileNumber, BuildHeaderImage(), current);
  FeeClient reader(dir_.path(), false);
  auto records = reader.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], std::string("\x2C\x01\0\0", 4) + tallytest::ExpectedHeaderImage());
}

TEST_F(InvresetTest, UpdateFailureCarriesTheStatusAndItsText) {
  FeeFileWithHeaderAt300();
  TBytes current = OpenAndReadHeader();
  // The other record's automatic number: the engine refuses to change an automatic number
  // (status 10, key not modifiable).
  FeeClient reader(dir_.path(), false);
  std::string other = reader.Records()[1];
  std::copy(other.begin(), other.begin() + 4, current.begin());
  try {
    UpdateRecord(FeeFileNumber, BuildHeaderImage(), current);
    FAIL() << "no failure";
  } catch (const EAbort& e) {
    ASSERT_FALSE(StatusText(10).empty());
    EXPECT_EQ(e.Message(),
              "This record could not be updated.\rBtrieve status 10.\r" + StatusText(10));
  }
  EXPECT_EQ(reader.Records()[0].substr(4), tallytest::FeeRecord(kHeaderKey, 'h').substr(4));
  EXPECT_TRUE(ui_->boxes().empty());
}

struct LockCase {
  const char* name;
  uint32_t holdMs;      // how long the other client holds the header
  std::vector<int> answers;
  size_t questions;     // lock questions expected
  bool updated;
  bool wholeFile = false;  // the other client locks the file in a transaction (status 85)
};

class LockedUpdateTest : public InvresetTest,
                         public ::testing::WithParamInterface<LockCase> {};

TEST_P(LockedUpdateTest, RetriesSilentlyForTheIntervalThenAsks) {
  const LockCase& c = GetParam();
  FeeFileWithHeaderAt300();
  TBytes& current = OpenAndReadHeader();
  FeeClient other(dir_.path(), false);
  if (c.wholeFile) {
    other.LockFileInTransaction();
  } else {
    other.LockHeader();
  }
  for (int answer : c.answers) ui_->Answer(answer);
  FakeClock(now_ + c.holdMs, [&] { other.Release(); });
  bool raised = false;
  try {
    UpdateRecord(FeeFileNumber, BuildHeaderImage(), current);
  } catch (const EAbort& e) {
    raised = true;
    EXPECT_EQ(e.Message(), "A record lock was encountered.");
  }
  other.Release();
  EXPECT_EQ(raised, !c.updated);
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>(c.questions, "A record lock was encountered.  Retry?"));
  FeeClient reader(dir_.path(), false);
  EXPECT_EQ(reader.Records()[0].substr(4) == tallytest::ExpectedHeaderImage(), c.updated);
}

INSTANTIATE_TEST_SUITE_P(
    Holds, LockedUpdateTest,
    ::testing::Values(LockCase{"ShortLock", 2900, {}, 0, true},
                      LockCase{"LongLockYes", 4500, {mrYes}, 1, true},
                      LockCase{"TwoIntervalsYesYes", 6500, {mrYes, mrYes}, 2, true},
                      LockCase{"LongLockNo", 4500, {mrNo}, 1, false},
                      LockCase{"FileLockShort", 2900, {}, 0, true, true},
                      LockCase{"FileLockLongNo", 4500, {mrNo}, 1, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- open by number ----

TEST_F(InvresetTest, OpenByNumberOpensOnceAndIgnoresNumbersWithoutAFile) {
  tallytest::CreateFeeFile(dir_.path());
  DataDirectory() = dir_.path();
  OpenDataFile(13);
  EXPECT_FALSE(IsFileOpen(13));
  OpenDataFile(FeeFileNumber);
  ASSERT_TRUE(IsFileOpen(FeeFileNumber));
  TWinBtr* first = FileSlots[FeeFileNumber].Btr.get();
  OpenDataFile(FeeFileNumber);
  EXPECT_EQ(FileSlots[FeeFileNumber].Btr.get(), first);
  EXPECT_TRUE(ui_->boxes().empty());
  EXPECT_FALSE(Application().Terminated());
}

// The message names the file's entry in the name table, code and all; the history fee file,
// opened with a code appended, is named without it.
TEST_F(InvresetTest, OpenFailureNamesTheTableEntryAndEndsTheProgram) {
  DataDirectory() = dir_.path();  // none of the files is in it
  for (auto [n, entry] : {std::pair<int32_t, const char*>{FeeFileNumber, "Fee.lf;FE"},
                          {12, "HFee.lf"},
                          {1, "YClient.lf;CL"}}) {
    ui_->ClearBoxes();
    Application().Reset();
    OpenDataFile(n);
    EXPECT_FALSE(IsFileOpen(static_cast<uint8_t>(n)));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "Unable to open " + std::string(entry) +
                              ".\r\rYou will not be able to perform this operation at this "
                              "time.\r\rPlease contact Qorvane, Inc. for assistance."});
    ASSERT_FALSE(ui_->boxes().empty());
    EXPECT_EQ(ui_->boxes()[0].kind, mtError);
    EXPECT_TRUE(Application().Terminated()) << n;
  }
}

// ---- the reset form ----

class ResetFormTest : public InvresetTest {
 protected:
  void Click() {
    Ttallysetf form;
    RegistryDataDirectory() = dir_.path();
    form.ButtonOKClick();
  }
};

TEST_F(ResetFormTest, NoAtTheConfirmationOpensNothing) {
  tallytest::CreateFeeFile(dir_.path());
  ui_->Answer(mrNo);
  Click();
  EXPECT_FALSE(IsFileOpen(FeeFileNumber));
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Are you SURE you wish to run this program?"});
}

TEST_F(ResetFormTest, RunningTwiceWritesTheSameHeaderOnce) {
  tallytest::CreateFeeFile(dir_.path());
  ui_->Answer(mrYes);
  Click();
  ui_->Answer(mrYes);
  Click();
  FeeClient reader(dir_.path(), false);
  auto records = reader.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(4), tallytest::ExpectedHeaderImage());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Are you SURE you wish to run this program?",
                            "Marovell has successfully written a new header record to the file.",
                            "Are you SURE you wish to run this program?",
                            "Marovell has successfully reset the invoice number counter."}));
}

// A header locked by another workstation is retried and then asked about; answering No
// leaves the header as it was, and nothing is inserted in its place.
TEST_F(ResetFormTest, LockedHeaderAsksAndNeverInsertsASecondHeader) {
  FeeFileWithHeaderAt300();
  FeeClient other(dir_.path(), false);
  other.LockHeader();
  ui_->Answer(mrYes);  // run
  ui_->Answer(mrNo);   // do not retry the lock
  FakeClock(UINT32_MAX / 2, nullptr);
  Click();
  other.Release();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Are you SURE you wish to run this program?",
                            "A record lock was encountered.  Retry?",
                            "Marovell was able to find and read the existing header record, but "
                            "was unable to reset it.  Please contact Qorvane, Inc. for further "
                            "assistance."}));
  FeeClient reader(dir_.path(), false);
  auto records = reader.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], std::string("\x2C\x01\0\0", 4) + tallytest::FeeRecord(kHeaderKey, 'h').substr(4));
}

// A lookup that fails (here: a header record whose variable part runs past the fee
// layout's buffer) is shown, not swallowed, and nothing is written.
TEST_F(ResetFormTest, FailedLookupIsShownToTheUser) {
  tallytest::CreateFeeFile(dir_.path(), 80, true, btrieve::kFileVariableLength);
  const std::string longHeader = tallytest::FeeRecord(kHeaderKey, 'h') + std::string(40, 'v');
  {
    FeeClient writer(dir_.path(), false);
    writer.Insert(longHeader);
  }
  ui_->Answer(mrYes);
  Click();
  auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u) << ::testing::PrintToString(texts);
  const std::string lead =
      "Marovell was unable to look for the header record in your file.\r\rA record could not "
      "be located in the file.\r\rBtrieve status 22.";
  EXPECT_EQ(texts[1].compare(0, lead.size(), lead), 0) << texts[1];
  EXPECT_EQ(ui_->boxes()[1].kind, mtError);
  FeeClient reader(dir_.path(), false);
  auto records = reader.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].substr(4), longHeader.substr(4)) << "the header is left as it was";
}

// A fee file that opens but cannot be set up (it has no key 1) counts as not opened: the
// user is told so twice and nothing is written to it.
TEST_F(ResetFormTest, FileThatCannotBeSetUpIsNotWrittenTo) {
  tallytest::CreateFeeFile(dir_.path(), 80, false);
  ui_->Answer(mrYes);
  Click();
  auto texts = BoxTexts();
  ASSERT_EQ(texts.size(), 3u) << ::testing::PrintToString(texts);
  EXPECT_EQ(texts[1].substr(0, 26), "Unable to open Fee.lf;FE.\r");
  EXPECT_EQ(texts[2].substr(0, 31), "Unable to open the fee.lf file.");
  EXPECT_FALSE(IsFileOpen(FeeFileNumber));
  EXPECT_TRUE(Application().Terminated());
  FeeClient reader(dir_.path(), false);
  EXPECT_TRUE(reader.Records().empty());
}

// Without a data directory the fee file would be looked for at the file-system root: the
// program says why it stops instead. A directory that is given but holds no fee file fails
// its open as any missing fee file does.
TEST_F(ResetFormTest, DataDirectoryNotReadStopsWithAClearMessage) {
  const std::string notRead =
      "The Marovell data directory could not be read from the registry, so the fee file cannot "
      "be found.\r\rPlease contact Qorvane, Inc. for assistance.";
  struct Case {
    std::string directory;
    std::vector<std::string> boxes;  // after the confirmation
  } cases[] = {
      {"", {notRead}},
      {"  ", {notRead}},
      {dir_.File("gone"),
       {"Unable to open Fee.lf;FE.\r\rYou will not be able to perform this operation at this "
        "time.\r\rPlease contact Qorvane, Inc. for assistance.",
        "Unable to open the fee.lf file.  Please be sure that this program is located on the "
        "local drive of a workstation that can access Marovell Host and that it is being "
        "executed from that workstation. Please contact Qorvane, Inc. if further assistance is "
        "needed."}},
  };
  for (const Case& c : cases) {
    ui_->ClearBoxes();
    ui_->Answer(mrYes);
    Ttallysetf form;
    RegistryDataDirectory() = c.directory;
    form.ButtonOKClick();
    EXPECT_FALSE(IsFileOpen(FeeFileNumber));
    std::vector<std::string> expected{"Are you SURE you wish to run this program?"};
    expected.insert(expected.end(), c.boxes.begin(), c.boxes.end());
    EXPECT_EQ(BoxTexts(), expected) << c.directory;
    for (size_t i = 1; i < ui_->boxes().size(); ++i) {
      EXPECT_EQ(ui_->boxes()[i].kind, mtError) << ui_->boxes()[i].text;
    }
    EXPECT_TRUE(Application().Terminated()) << c.directory;
    Application().Reset();
  }
}

}  // namespace
