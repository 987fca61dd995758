// The start-up steps against record files built by the sample-data library.
#include "globchange/MergoltFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/ScriptedUi.h"
#include "globchange/MergoltChange.h"
#include "globchange/MergoltU.h"
#include "recfiles/LayoutCatalogue.h"
#include "recfiles/OpenFiles.h"
#include "recfiles/RecordOps.h"
#include "tests/platform/TempDir.h"
#include "tools/SampleData.h"

namespace mergolt {
namespace {

namespace fs = std::filesystem;

// A 512-byte description record; used records carry C, Y and L in their columns.
std::string Description(const std::string& kind, const std::string& position,
                        const std::string& length, bool used = true, bool skipped = false,
                        bool right = false) {
  // Starts as 512 spaces behind a four-byte zero prefix, the same prefix every record image in
  // this file begins with.
  std::string r(512, ' ');
  std::fill_n(r.begin(), 4, '\0');
  // put takes a one-based column, so column 33 lands at index 32.
  auto put = [&](size_t column, const std::string& text) { r.replace(column - 1, text.size(), text); };
  if (skipped) put(5, "K");
  put(33, length);
  put(36, used ? "C" : " ");
  put(37, position);
  put(87, "Y");
  // Y in column 88 makes the field right-justified; N reads back as 'L' in the entry.
  put(88, right ? "Y" : "N");
  put(90, "l");
  put(103, kind);
  return r;
}

// Each test gets a fresh temporary data directory with a CmData folder, a reset Job and a scripted
// UI that records message boxes. TearDown closes every open file slot and resets the
// layout-catalogue flag and the application, so slot numbers and globals do not carry into the
// next test.
class StartUpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    fs::create_directories(dir_ / "CmData");
    Settings().DataDirectory = dir_.string();
    // The program directory ends in a backslash, the separator the program's own paths and
    // messages use.
    Settings().ProgramDirectory = (dir_ / "prog").string() + "\\";
    Job() = {};
    sampledata::EnsureEngine();
  }
  void TearDown() override {
    for (int n = 0; n < kFileSlotCount; ++n)
      if (IsFileOpen(static_cast<uint8_t>(n))) CloseFile(static_cast<uint8_t>(n));
    UseLayoutCatalogue = false;
    Application().Reset();
  }
  std::string Path(const std::string& name) { return (dir_ / name).string(); }
  void MakeFile(const std::string& name, const sampledata::FileSpec& spec,
                const std::vector<std::string>& records) {
    // Creates the file first, then inserts only when there are records to insert.
    sampledata::CreateRecordFile(Path(name), spec);
    if (!records.empty()) sampledata::InsertRecords(Path(name), records);
  }
  void Dsc(const std::string& name, const std::vector<std::string>& records) {
    MakeFile("CmData/" + name, sampledata::DescriptionFileSpec(name), records);
  }
  // The start-up's reading of a list of description files, for a list of one.
  void ScanDescription(const std::string& name) {
    TStringList list;
    list.Add(name);
    ScanDescriptions(list);
  }
  void Manager(const std::string& name) {
    MakeFile("CmData/" + name, sampledata::ManagerFileSpec(name), {});
  }
  // Runs f and returns the message of the EAbort it raises; any other outcome yields a fixed text
  // that fails the comparison visibly.
  std::string Message(const std::function<void()>& f) {
    try {
      f();
    } catch (const EAbort& e) {
      return e.Message();
    }
    return "(nothing raised)";
  }

  test_support::TempDir temp_{"mergolt_files"};
  fs::path dir_;
  // Collects the boxes the program raises, which the tests read back through ui_->boxes().
  ui::ScopedScriptedUi ui_;
};

std::string WorkRecord(const std::string& codes, char mode) {
  // Four zero bytes, then 28 code characters in four seven-character fields (old client, old
  // matter, new client, new matter), then the mode byte.
  return std::string(4, '\0') + codes + mode;
}

TEST_F(StartUpFiles, WorkListKeepsCodesAsReadAndOnlyUpperMIsAMerge) {
  MakeFile("WL01", sampledata::WorkListSpec("WL01"),
           {WorkRecord("ACME   002    ACME       009", ' '),
            WorkRecord("BAKER         DELTA         ", 'M'),
            WorkRecord("CARTER 001    DELTA  005    ", 'm')});
  ASSERT_TRUE(ReadWorkList(Path("WL01")));
  const std::vector<WorkItem>& items = Job().WorkItems;
  ASSERT_EQ(items.size(), 3u);
  // The fields keep their padding as read, for example the trailing spaces in "ACME   " and the
  // right-aligned "    009".
  EXPECT_EQ(items[0].OldClient, "ACME   ");
  EXPECT_EQ(items[0].OldMatter, "002    ");
  EXPECT_EQ(items[0].NewMatter, "    009");
  EXPECT_EQ(items[0].Mode, 0);
  EXPECT_EQ(items[1].OldMatter, "       ");
  EXPECT_EQ(items[1].Mode, 1);
  EXPECT_EQ(items[2].Mode, 0) << "a lower-case m is a change";
  // Reading closes the work list again and turns on the layout catalogue.
  EXPECT_FALSE(IsFileOpen(kWorkListFileNo));
  EXPECT_TRUE(UseLayoutCatalogue);
}

TEST_F(StartUpFiles, WorkListLongerThanTheTableIsRefusedAndAnEmptyOneIsNoWork) {
  // 21 items, one over the 20-item table.
  std::vector<std::string> records(21, WorkRecord("ACME   002    ACME       009", ' '));
  MakeFile("WL01", sampledata::WorkListSpec("WL01"), records);
  EXPECT_EQ(Message([&] { ReadWorkList(Path("WL01")); }),
            "The work list " + Path("WL01") +
                " holds more than 20 items; no change has been made." + ContactLine);
  // The refusal still leaves the work list closed.
  EXPECT_FALSE(IsFileOpen(kWorkListFileNo));

  MakeFile("WL02", sampledata::WorkListSpec("WL02"), {});
  ASSERT_TRUE(ReadWorkList(Path("WL02")));
  EXPECT_TRUE(Job().WorkItems.empty());
}

TEST_F(StartUpFiles, MissingWorkListShowsTheEngineMessageAndEndsTheApplication) {
  // A missing list raises nothing: the engine's error is shown in one error box and the
  // application is told to end.
  EXPECT_FALSE(ReadWorkList(Path("NOPE01")));
  ASSERT_EQ(ui_->boxes().size(), 1u);
  EXPECT_EQ(ui_->boxes()[0].kind, mtError);
  EXPECT_EQ(ui_->boxes()[0].text.rfind("Unable to open " + Path("NOPE01") + ".\r\rThe file ", 0), 0u)
      << ui_->boxes()[0].text;
  EXPECT_TRUE(Application().Terminated());
}

TEST_F(StartUpFiles, DescriptionsOfOneManagerShareAnEntryAndItsFile) {
  // First record skipped by K; second is manager 5's kind-0 field at 5, length 7; third its
  // kind-22 field, right-justified; fourth another kind; fifth unused.
  Dsc("MGR005.DSC", {Description("0", "   1", "  7", true, true),  // skipped: K
                     Description("0", "   5", "  7"),
                     Description("22", "  12", "  7", true, false, true),
                     Description("5", "  19", " 10"),                 // another kind
                     Description("0", "  30", "  7", false)});        // not used
  Dsc("MGR1234.DSC", {Description("22", "   9", "  7")});
  Manager("MGRDT005.Lcm");
  Manager("MGRDT234.Lcm");
  TStringList list;
  list.Add("MGR005.DSC");
  list.Add("MGR1234.DSC");
  // The empty line ends the list, so MISSING.DSC is never opened and raises nothing.
  list.Add("");
  list.Add("MISSING.DSC");  // after the empty line: never read
  ScanDescriptions(list);

  const std::vector<DescriptionEntry>& e = Job().Entries;
  // Three entries: manager 5's kinds 0 and 22 share e[0], the kind-5 record gets no manager file
  // (-1), and e[2] is manager 234 from MGR1234.DSC.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].ManagerNumber, 5);
  // Manager files are numbered from 100 in order of first use, and LastManagerFile keeps the
  // highest.
  EXPECT_EQ(e[0].ManagerFile, 100);
  EXPECT_EQ(e[0].Kind0.Present, 1);
  EXPECT_EQ(e[0].Kind0.Position, 5);
  EXPECT_EQ(e[0].Kind0.Length, 7);
  EXPECT_EQ(e[0].Kind22.Present, 1) << "the next entry of the same manager moved in";
  EXPECT_EQ(e[0].Kind22.Position, 12);
  EXPECT_EQ(e[0].Kind22.Justification, 'R');
  EXPECT_EQ(e[1].ManagerFile, -1);
  EXPECT_EQ(e[2].ManagerNumber, 234);
  EXPECT_EQ(e[2].ManagerFile, 101);
  EXPECT_EQ(e[2].Kind22.Justification, 'L');
  EXPECT_EQ(Job().LastManagerFile, 101);
  // The manager files stay open for the changes, while both description files are closed after
  // reading.
  EXPECT_TRUE(IsFileOpen(100));
  EXPECT_TRUE(IsFileOpen(101));
  EXPECT_FALSE(IsFileOpen(kFirstDescFileNo));
  EXPECT_FALSE(IsFileOpen(kFirstDescFileNo + 1));
}

TEST_F(StartUpFiles, DescriptionFailuresNameTheFile) {
  TStringList list;
  list.Add("MGR007.DSC");
  // Each failure message names the full path under CmData, joined with backslashes.
  EXPECT_EQ(Message([&] { ScanDescriptions(list); }),
            "Unable to open " + dir_.string() + "\\CmData\\MGR007.DSC.");

  // Even an unused record is parsed, so a non-numeric position fails the whole file, and the
  // description file is closed on the way out.
  Dsc("MGR007.DSC", {Description("0", "  x5", "  7", false)});  // unused, but not a number
  EXPECT_EQ(Message([&] { ScanDescriptions(list); }),
            "Unable to read " + dir_.string() + "\\CmData\\MGR007.DSC.");
  EXPECT_FALSE(IsFileOpen(kFirstDescFileNo));

  // The description now reads, so the failure moves on to MGRDT007.Lcm, the manager file named
  // from the number 007.
  Dsc("MGR007.DSC", {Description("0", "   5", "  7")});  // no manager file for it
  EXPECT_EQ(Message([&] { ScanDescriptions(list); }),
            "Unable to open " + dir_.string() + "\\CmData\\MGRDT007.Lcm.");
}

TEST_F(StartUpFiles, MoreUsedDescriptionsThanTheTableHoldsAreRefused) {
  // 157 used records, one more than the 156-entry table.
  Dsc("MGR005.DSC", std::vector<std::string>(157, Description("0", "   5", "  7")));
  TStringList list;
  list.Add("MGR005.DSC");
  EXPECT_EQ(Message([&] { ScanDescriptions(list); }),
            "The description files hold more than 156 client and matter fields; no change has "
            "been made." + ContactLine);
  // Entries may have filled up to the limit before the refusal, but never past it, and no manager
  // file is opened.
  EXPECT_LE(Job().Entries.size(), kMaxDescriptionEntries);
  EXPECT_FALSE(IsFileOpen(kFirstManagerFileNo));
}

// A 64-byte manager row: client at bytes 5-11, suffix at 12-18, a note after them.
std::string ManagerRow(const std::string& client, const std::string& suffix) {
  // Four zero bytes, the client left-aligned in seven characters, the suffix right-aligned in
  // seven, then "note" padded to 64; ("ACME", "001") gives "ACME   " then "    001".
  std::string row = std::string(4, '\0') + Format("%-7s%7s", {client, suffix}) + "note";
  row.resize(64, ' ');
  return row;
}

// The manager rows from byte 5 on, sorted.
std::vector<std::string> ManagerRows(const std::string& path) {
  std::vector<std::string> rows;
  // substr(4, 14) keeps just the client and suffix that the tests compare.
  for (const std::string& r : sampledata::ReadAllRecords(path)) rows.push_back(r.substr(4, 14));
  // Sorted so the comparison does not depend on the order the engine returns records.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(StartUpFiles, ManagerRowsMoveWithTheirMatterAndClientRowsWithTheClient) {
  struct Step {
    const char* oldKey;
    const char* newKey;
    bool wholeClient;
    std::vector<std::string> rows;  // afterwards
  } steps[] = {
      // One matter: its own row only, not the client's other rows nor BAKER's of that suffix.
      {"ACME       001", "ACME       007", false,
       {"ACME          ", "ACME       002", "ACME       007", "ACME       009", "BAKER      001"}},
      // The last matter of a whole client: its row, and the rows of no moved matter with it.
      {"ACME       002", "CARTER     002", true,
       {"BAKER      001", "CARTER        ", "CARTER     002", "CARTER     007", "CARTER     009"}},
  };
  Dsc("MGR005.DSC", {Description("0", "   5", "  7"), Description("22", "  12", "  7", true, false, true)});
  // 64-byte records whose key, {5, 14, false}, spans bytes 5 to 18: client and suffix together.
  MakeFile("CmData/MGRDT005.Lcm", {"MGRDT005.Lcm", 64, {{5, 14, false}}},
           {ManagerRow("ACME", "001"), ManagerRow("ACME", "002"), ManagerRow("ACME", ""),
            ManagerRow("ACME", "009"), ManagerRow("BAKER", "001")});
  // Reading the description opens MGRDT005.Lcm for ChangeManagerFiles; the steps then run in
  // order, the second on the rows the first left.
  ScanDescription("MGR005.DSC");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.oldKey);
    // Keys are 14 characters, client in seven then suffix in seven, the same shape as the manager
    // rows.
    ChangeManagerFiles(step.oldKey, step.newKey, step.wholeClient, 0);
    EXPECT_EQ(ManagerRows(Path("CmData/MGRDT005.Lcm")), step.rows);
  }
}

TEST_F(StartUpFiles, ManagerRowsWithoutAClientFieldAreLeftAlone) {
  // Only a suffix field: a row of the moved matter cannot be told from another client's.
  Dsc("MGR006.DSC", {Description("22", "  12", "  7", true, false, true)});
  const std::vector<std::string> rows = {ManagerRow("ACME", "001"), ManagerRow("BAKER", "001")};
  MakeFile("CmData/MGRDT006.Lcm", {"MGRDT006.Lcm", 64, {{5, 14, false}}}, rows);
  ScanDescription("MGR006.DSC");
  // Both the matter move and the whole-client merge leave both rows as they were.
  ChangeManagerFiles("ACME       001", "ACME       007", false, 0);
  ChangeManagerFiles("ACME       001", "DELTA      001", true, 1);
  EXPECT_EQ(ManagerRows(Path("CmData/MGRDT006.Lcm")),
            (std::vector<std::string>{"ACME       001", "BAKER      001"}));
}

TEST_F(StartUpFiles, MergedClientRowMeetingTheTargetsOwnRowStays) {
  // Only a client field, one row per client under a unique key: the merged client's row
  // cannot join its target's and stays; a target without a row of its own takes it over.
  Dsc("MGR007.DSC", {Description("0", "   5", "  7")});
  // Here the key covers only bytes 5 to 11, the client.
  MakeFile("CmData/MGRDT007.Lcm", {"MGRDT007.Lcm", 64, {{5, 7, false}}},
           {ManagerRow("ACME", "001"), ManagerRow("BAKER", "001"), ManagerRow("CARTER", "002")});
  ScanDescription("MGR007.DSC");
  // The last argument 1 is the merge mode, which ReadWorkList sets for an upper-case M.
  ChangeManagerFiles("ACME       001", "BAKER      001", true, 1);
  ChangeManagerFiles("CARTER     002", "DELTA      002", true, 1);
  EXPECT_EQ(ManagerRows(Path("CmData/MGRDT007.Lcm")),
            (std::vector<std::string>{"ACME       001", "BAKER      001", "DELTA      002"}));
}

// Every record of an open file with its position, in position order.
std::vector<std::pair<int32_t, std::string>> RowsWithPositions(uint8_t n) {
  int32_t length = 0;
  GetRecordLength(n, length);
  // The buffer is sized to the file's record length before the first read.
  TBytes buffer(static_cast<size_t>(length), ' ');
  std::vector<std::pair<int32_t, std::string>> rows;
  bool eof = false;
  // Walks the file from its first record to end of file on key 0, pairing each record with its
  // position.
  for (ReadFirstRecord(n, buffer, eof, 0); !eof; ReadNextRecord(n, buffer, eof, 0))
    rows.push_back({GetPosition(n, buffer), std::string(buffer.begin(), buffer.end())});
  // Sorted by position, so two runs compare row for row even where keys changed.
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(StartUpFiles, ManagerFilesReadOncePerItemEndAsWhenReadForEveryMatter) {
  // MGRDT005 is changed through two entries that open it under two numbers: its matter
  // fields (bytes 5-18) and a second client field at byte 19. A merge into BAKER meets
  // BAKER's own 001 row, so that row of ACME stays and is taken up again with the client.
  struct Call {
    const char* suffix;
    bool wholeClient;
  };
  // ACME's matters 001 and 002 move alone, while 003 takes the whole client with it.
  const Call matters[] = {{"001", false}, {"002", false}, {"003", true}};
  struct Item {
    const char* newClient;
    uint8_t mode;
  } const items[] = {{"CARTER", 0}, {"BAKER", 1}};
  const auto row = [](const std::string& client, const std::string& suffix,
                      const std::string& other) {
    std::string r = ManagerRow(client, suffix);
    // Puts other's client name into bytes 19 to 25, over "note", where REF005.DSC's kind-0 field
    // at position 19 reads.
    r.replace(18, 7, Format("%-7s", {other}));
    return r;
  };
  using Rows = std::vector<std::pair<int32_t, std::string>>;
  // Builds the same files in its own subdirectory with a fresh Job, runs the item's matters one
  // way, and returns files 100 and 101 afterwards.
  const auto run = [&](const Item& item, const std::string& sub, bool oncePerItem) {
    const std::string d = sub + "/CmData/";
    fs::create_directories(dir_ / d);
    Settings().DataDirectory = (dir_ / sub).string();
    Job() = {};
    MakeFile(d + "MGR005.DSC", sampledata::DescriptionFileSpec("MGR005.DSC"),
             {Description("0", "   5", "  7"), Description("22", "  12", "  7", true, false, true)});
    MakeFile(d + "MGR006.DSC", sampledata::DescriptionFileSpec("MGR006.DSC"),
             {Description("0", "   5", "  7")});
    MakeFile(d + "REF005.DSC", sampledata::DescriptionFileSpec("REF005.DSC"),
             {Description("0", "  19", "  7")});
    MakeFile(d + "MGRDT005.Lcm", {"MGRDT005.Lcm", 64, {{5, 14, false}}},
             {row("ACME", "001", "ACME"), row("ACME", "002", ""), row("BAKER", "001", "ACME"),
              row("ACME", "", "BAKER"), row("ACME", "003", "ACME"), row("DELTA", "002", "ACME"),
              row("ACME", "009", "")});
    MakeFile(d + "MGRDT006.Lcm", {"MGRDT006.Lcm", 64, {{5, 7, false}}},
             {row("ACME", "", ""), row("BAKER", "", ""), row("DELTA", "", "")});
    TStringList list;
    for (const char* dsc : {"MGR005.DSC", "MGR006.DSC", "REF005.DSC"}) list.Add(dsc);
    ScanDescriptions(list);
    // REF005.DSC names manager 5 again, so MGRDT005.Lcm is opened a second time, as 102.
    EXPECT_EQ(Job().LastManagerFile, 102) << "MGRDT005.Lcm is open twice";
    const Rows before = RowsWithPositions(100);
    ManagerRecords records;
    for (const Call& m : matters) {
      const std::string oldKey = Format("%-7s%7s", {"ACME", m.suffix});
      const std::string newKey = Format("%-7s%7s", {item.newClient, m.suffix});
      // With oncePerItem one ManagerRecords is shared by the item's three calls; otherwise each
      // call works without it.
      if (oncePerItem)
        ChangeManagerFiles(records, oldKey, newKey, m.wholeClient, item.mode);
      else
        ChangeManagerFiles(oldKey, newKey, m.wholeClient, item.mode);
    }
    std::pair<Rows, Rows> after{RowsWithPositions(100), RowsWithPositions(101)};
    EXPECT_NE(after.first, before) << "the item changed nothing";
    // Closing 100 to 102 lets the next run open its files under the same numbers.
    for (int n = 100; n <= 102; ++n) CloseFile(static_cast<uint8_t>(n));
    return after;
  };
  for (const Item& item : items) {
    SCOPED_TRACE(item.newClient);
    const auto perMatter = run(item, std::string(item.newClient) + "-matter", false);
    const auto perItem = run(item, std::string(item.newClient) + "-item", true);
    // Both ways must leave the same records at the same positions in both files.
    EXPECT_EQ(perItem.first, perMatter.first);
    EXPECT_EQ(perItem.second, perMatter.second);
  }
}

TEST_F(StartUpFiles, ManagerFilesLeaveTheNumbersOfTheSettingsAndDescriptionFilesFree) {
  TStringList list;
  // 21 managers, with one description file and one manager file each.
  for (int m = 1; m <= 21; ++m) {
    const std::string number = Format("%.3d", {m});
    Dsc("MGR" + number + ".DSC", {Description("0", "   5", "  7")});
    Manager("MGRDT" + number + ".Lcm");
    list.Add("MGR" + number + ".DSC");
  }
  ScanDescriptions(list);
  const std::vector<DescriptionEntry>& e = Job().Entries;
  ASSERT_EQ(e.size(), 21u);
  // Numbering jumps from 118 to 121, leaving 119 and 120 unused by manager files.
  EXPECT_EQ(e[18].ManagerFile, 118);
  EXPECT_EQ(e[19].ManagerFile, 121);
  EXPECT_EQ(e[20].ManagerFile, 122);
  EXPECT_EQ(Job().LastManagerFile, 122);
  // The settings are read through 119 while every manager file is open.
  std::string settings = std::string(4, '\0') + "    B" + std::string(145, ' ');
  MakeFile("Gl.lc", sampledata::ProductFile("Gl.lc"), {settings});
  // ReadGlSettings succeeds while all 21 manager files are still open.
  ReadGlSettings();
  EXPECT_TRUE(Job().GlSettingsRead);
}

TEST_F(StartUpFiles, CommunicationFileAbsentIsNoList) {
  TStringList list;
  // A missing file is no error: the call succeeds with an empty list.
  EXPECT_TRUE(LoadCommunicationFile(Path("NONE.TXT"), list));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(LoadCommunicationFile(Path(""), list)) << "an empty name is no file";
  std::ofstream(dir_ / "COMM.TXT") << "A.DSC\r\nB.DSC\r\n";
  // The lower-case name finds COMM.TXT, and its two CRLF-ended lines give two entries.
  EXPECT_TRUE(LoadCommunicationFile(Path("comm.txt"), list));
  EXPECT_EQ(list.Count(), 2);
}

TEST_F(StartUpFiles, GlacFileComesFromTheTemplateOnce) {
  const std::string suffix = "\\Glac01;TI";
  // Without the template in the program directory, opening fails with the data-directory path plus
  // the suffix.
  EXPECT_EQ(Message([&] { OpenGlacFile(suffix); }), "Unable to open " + dir_.string() + suffix + ".");
  fs::create_directories(dir_ / "prog");
  sampledata::CreateRecordFile((dir_ / "prog" / "Glac.clo").string(), sampledata::GlacFileSpec("Glac.clo"));
  UseLayoutCatalogue = true;
  // With Glac.clo present, OpenGlacFile makes Glac01 in the data directory and opens it, and the
  // layout catalogue gives it a 127-byte buffer.
  OpenGlacFile(suffix);
  EXPECT_TRUE(IsFileOpen(kGlacFileNo));
  EXPECT_TRUE(fs::exists(dir_ / "Glac01"));
  ASSERT_NE(FileSlots[kGlacFileNo].Structure, nullptr);
  EXPECT_EQ(FileSlots[kGlacFileNo].Structure->Buffer.size(), 127u);
}

// A file that opens but has no key the program sets is closed again: the number reads as
// not open, so nothing later works on a file the user was told is unusable.
TEST_F(StartUpFiles, FileWhoseKeyCannotBeSetIsClosedAgain) {
  sampledata::FileSpec client = sampledata::ProductFile("YClient.lf");
  client.keys.clear();  // key 0 only; the program sets key 1
  MakeFile("YClient.lf", client, {});
  // YClient.lf opens but its key cannot be set, so the file is closed, its handle cleared, one box
  // shown and the application told to end.
  OpenMainFile(ClientFileNo);
  EXPECT_FALSE(IsFileOpen(ClientFileNo));
  EXPECT_EQ(FileSlots[ClientFileNo].Btr, nullptr);
  ASSERT_EQ(ui_->boxes().size(), 1u);
  // The first 29 characters of the box are the name with ;CL.
  EXPECT_EQ(ui_->boxes()[0].text.substr(0, 29), "Unable to open YClient.lf;CL.");
  EXPECT_TRUE(Application().Terminated());

  const std::string suffix = "\\Glac01;TI";
  sampledata::FileSpec glac = sampledata::GlacFileSpec("Glac01");
  glac.keys.clear();
  MakeFile("Glac01", glac, {});
  // The Glac file takes the same path, raising EAbort with the path in its message.
  EXPECT_EQ(Message([&] { OpenGlacFile(suffix); }), "Unable to open " + dir_.string() + suffix + ".");
  EXPECT_FALSE(IsFileOpen(kGlacFileNo));
  // Really closed: the same number opens the file again, exclusively as the program does.
  OpenFile(kGlacFileNo, Path("Glac01"), -4);
  EXPECT_TRUE(IsFileOpen(kGlacFileNo));
}

TEST_F(StartUpFiles, SuffixCheckModeFromByte46AndGlSettingsFromTheBRecord) {
  // Byte 46 selects the mode: N gives 0, W 1, P 2, and any other byte 0, as blank and Q show.
  const std::pair<char, int> modes[] = {{'N', 0}, {'W', 1}, {'P', 2}, {' ', 0}, {'Q', 0}};
  for (auto [byte, mode] : modes) {
    std::string sysop(504, ' ');
    std::fill_n(sysop.begin(), 4, '\0');
    // Index 45 is byte 46.
    sysop[45] = byte;
    MakeFile("Sysop.lc", sampledata::ProductFile("Sysop.lc"), {sysop});
    OpenFile(SysopFileNo, Path("Sysop.lc;SO"), 0);
    ReadSuffixCheckMode();
    EXPECT_EQ(Job().SuffixCheckMode, mode) << byte;
    // Closed each round so the slot is free for the next file.
    CloseFile(SysopFileNo);
  }

  std::string other = std::string(4, '\0') + "    A" + std::string(145, ' ');
  MakeFile("Gl.lc", sampledata::ProductFile("Gl.lc"), {other});
  // With no B record at byte 9, the read fails with the open message for Gl.lc.
  EXPECT_EQ(Message([] { ReadGlSettings(); }), "Unable to open " + dir_.string() + "\\Gl.lc.");
  std::string settings = std::string(4, '\0') + "    B" + std::string(145, ' ');
  // Bytes 10 to 49, S then 38 dots then E, are the settings the B record carries, and
  // ReadGlSettings keeps all 40.
  settings.replace(9, 40, "S" + std::string(38, '.') + "E");
  sampledata::InsertRecords(Path("Gl.lc"), {settings});
  ReadGlSettings();
  EXPECT_EQ(Job().GlSettings, "S" + std::string(38, '.') + "E");
  EXPECT_TRUE(Job().GlSettingsRead);
  // No description file is left open by these reads.
  EXPECT_FALSE(IsFileOpen(kFirstDescFileNo));
}

}  // namespace
}  // namespace mergolt
