/*
 * Builds the sample data set once and checks it at two levels: the engine's own statistics of each
 * file, read through CallBtrieve, and the records themselves, read with ReadAllRecords. Every
 * record starts with a four-byte automatic number, so the record offsets tested here are one less
 * than the one-based key positions the statistics give, for example position 5 at offset 4. The
 * fixture's static options are the ones the set was built with, so tests compare against them; the
 * free-standing tests build their own small directories.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "binding/BtrIntrf.h"
#include "platform/RegistryFile.h"
#include "recfiles/LayoutCatalogue.h"
#include "tests/platform/TempDir.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;
using namespace sampledata;

namespace {

// The engine's statistics of a file: record length, and per key its segments as
// (position, length, flags).
struct FileStats {
  uint16_t recordLength = 0;
  uint16_t keyCount = 0;
  std::vector<std::array<uint16_t, 3>> segments;
};

// Reads a little-endian 16-bit word: bytes 0x89, 0x01 give 0x0189, which is 393.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// All three calls share the position block pos: the first is given the path in the key buffer, the
// second fills buf with the statistics, and the last ends the sequence on that same block.
FileStats Stat(const std::string& path) {
  uint8_t pos[128] = {}, key[256] = {};
  std::memcpy(key, path.c_str(), path.size());
  uint16_t len = 0;
  EXPECT_EQ(CallBtrieve(0, pos, nullptr, &len, key, 255, 0, nullptr), 0) << path;
  std::vector<uint8_t> buf(4096);
  // The length goes in as the buffer's size and comes back as the bytes filled, which bounds the
  // loop below.
  len = static_cast<uint16_t>(buf.size());
  std::memset(key, 0, sizeof key);
  EXPECT_EQ(CallBtrieve(15, pos, buf.data(), &len, key, 255, 0, nullptr), 0) << path;
  FileStats s;
  // The statistics start with the record length at byte 0 and the key count at byte 4; from byte
  // 16 each key takes 16 bytes, with position, length and flags in its first three words.
  s.recordLength = Word(&buf[0]);
  s.keyCount = Word(&buf[4]);
  // The loop stops at the returned length or after keyCount keys, whichever comes first; with
  // three keys it reads at 16, 32 and 48.
  for (size_t at = 16; at + 16 <= len && s.segments.size() < s.keyCount; at += 16)
    s.segments.push_back({Word(&buf[at]), Word(&buf[at + 2]), Word(&buf[at + 4])});
  len = 0;
  CallBtrieve(1, pos, nullptr, &len, key, 0, 0, nullptr);
  return s;
}

// One data set for the whole suite: building it is the slow part.
class SampleDataSet : public testing::Test {
 protected:
  // Runs once for all tests; the template directory and registry file sit beside the data
  // directory under one temporary root.
  static void SetUpTestSuite() {
    temp_ = std::make_unique<test_support::TempDir>("sampledata_test");
    root_ = temp_->path();
    options_ = DefaultOptions();
    options_.templateDirectory = (root_ / "bin").string();
    options_.registryFile = (root_ / "hklm.reg").string();
    BuildDataSet(Dir(), options_);
  }
  static void TearDownTestSuite() { temp_.reset(); }
  static std::string Dir() { return (root_ / "data").string(); }
  static std::string File(const std::string& name) { return (root_ / "data" / name).string(); }

  static inline std::unique_ptr<test_support::TempDir> temp_;
  static fs::path root_;
  static Options options_;
};
fs::path SampleDataSet::root_;
Options SampleDataSet::options_;

TEST_F(SampleDataSet, EveryProductFileHasItsRecordLengthAndKeys) {
  for (const FileSpec& spec : ProductFiles()) {
    const FileStats s = Stat(File(spec.name));
    EXPECT_EQ(s.recordLength, spec.recordLength) << spec.name;
    // One more key than the spec lists: key 0 is the four-byte automatic number, which the spec
    // leaves out.
    ASSERT_EQ(s.keyCount, spec.keys.size() + 1) << spec.name;
    ASSERT_EQ(s.segments.size(), spec.keys.size() + 1) << spec.name;
    // Key 0 sits at position 1 with length 4, covering the automatic number, with flags exactly
    // 0x100.
    EXPECT_EQ(s.segments[0], (std::array<uint16_t, 3>{1, 4, 0x100})) << spec.name;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
      EXPECT_EQ(s.segments[k + 1][0], spec.keys[k].position) << spec.name << " key " << k + 1;
      EXPECT_EQ(s.segments[k + 1][1], spec.keys[k].length) << spec.name << " key " << k + 1;
      // Only the lowest flag bit is compared, as the key's duplicates setting.
      EXPECT_EQ((s.segments[k + 1][2] & 1) != 0, spec.keys[k].duplicates) << spec.name;
    }
    for (const std::string& r : ReadAllRecords(File(spec.name)))
      EXPECT_EQ(r.size(), spec.recordLength) << spec.name;
  }
}

// Each entry gives a record length and, for each key after key 0, its one-based position and
// length; Sysop.lc has only key 0.
TEST_F(SampleDataSet, TheKeysMatchWhatTheTableSays) {
  // Spot checks against the data-file table, independent of ProductFiles().
  const std::map<std::string, std::pair<int, std::vector<std::array<uint16_t, 2>>>> expected = {
      {"YClient.lf", {393, {{5, 7}}}},          {"YCase.lf", {439, {{5, 14}, {12, 7}}}},
      {"Fee.lf", {80, {{5, 26}}}},               {"Cal.lf", {779, {{23, 10}, {5, 14}}}},
      {"FSplit.lf", {40, {{5, 14}, {19, 14}}}},  {"Gl.lc", {154, {{5, 5}}}},
      {"Sysop.lc", {504, {}}},                   {"TSC.lc", {2404, {{5, 4}}}}};
  for (const auto& [name, facts] : expected) {
    const FileStats s = Stat(File(name));
    EXPECT_EQ(s.recordLength, facts.first) << name;
    ASSERT_EQ(s.segments.size(), facts.second.size() + 1) << name;
    for (size_t k = 0; k < facts.second.size(); ++k) {
      EXPECT_EQ(s.segments[k + 1][0], facts.second[k][0]) << name;
      EXPECT_EQ(s.segments[k + 1][1], facts.second[k][1]) << name;
    }
  }
}

TEST_F(SampleDataSet, EveryMatterHasRowsInEveryMatterFile) {
  std::map<std::string, int> perFile;
  const struct {
    const char* file;
    size_t keyAt;  // 0-based offset of client + matter in the record
    int rowsPerMatter;
  } files[] = {{"YCase.lf", 4, 1},    {"CaseAddr.lf", 4, 1}, {"Fee.lf", 4, 3},
               {"HFee.lf", 4, 1},     {"Bill.lf", 4, 2},     {"HBill.lf", 4, 1},
               {"Cdesc.lf", 4, 2},    {"FSplit.lf", 4, 1},   {"Cal.lf", 4, 1},
               {"Conflict.lc", 4, 1}};
  for (const auto& f : files) {
    std::map<std::string, int> rows;
    // Offset 4 skips the automatic number; the next 14 bytes are the client-and-matter key
    // MatterKey builds, so each count is per matter.
    for (const std::string& r : ReadAllRecords(File(f.file))) ++rows[r.substr(f.keyAt, 14)];
    for (const Client& c : options_.clients)
      for (const Matter& m : c.matters)
        EXPECT_EQ(rows[MatterKey(c.code, m.suffix)], f.rowsPerMatter)
            << f.file << " " << MatterKey(c.code, m.suffix);
  }
}

TEST_F(SampleDataSet, RecordsReadBackThroughTheCatalogueLayouts) {
  auto cases = BuildCatalogueLayout(5);
  const auto records = ReadAllRecords(File("YCase.lf"));
  ASSERT_EQ(records.size(), 9u);
  // Record 1 is ACME matter 002; UnpackFields spreads the copied Buffer into the layout's fields.
  cases->Buffer.assign(records[1].begin(), records[1].end());
  cases->UnpackFields();
  EXPECT_EQ(cases->GetField(1)->GetAsString(), "ACME   ");
  EXPECT_EQ(cases->GetField(2)->GetAsString(), "    002");
  // Fields 72 and 71 join the matter and client parts in the two orders, each part seven wide.
  EXPECT_EQ(cases->GetField(72)->GetAsString(), "    002ACME   ");
  EXPECT_EQ(cases->GetField(71)->GetAsString(), "002    ACME   ");
  EXPECT_DOUBLE_EQ(cases->GetField(33)->GetAsFloat(), 201.25);
  EXPECT_DOUBLE_EQ(cases->GetField(70)->GetAsFloat(), 238.25);
  EXPECT_NE(records[0].substr(0, 4), std::string(4, '\0'));  // automatic numbers assigned

  auto fee = BuildCatalogueLayout(1);
  const auto fees = ReadAllRecords(File("Fee.lf"));
  fee->Buffer.assign(fees[0].begin(), fees[0].end());
  fee->UnpackFields();
  EXPECT_EQ(fee->GetField(3)->GetAsString(), "F");
  EXPECT_DOUBLE_EQ(fee->GetField(12)->GetAsFloat(), 375);
  EXPECT_DOUBLE_EQ(fee->GetField(15)->GetAsFloat(), 365);
}

TEST_F(SampleDataSet, FeeHeaderSysopAndGeneralLedgerSettings) {
  int headers = 0;
  for (const std::string& r : ReadAllRecords(File("Fee.lf")))
    if (r.substr(4, 26) == std::string(26, '\x01')) {
      ++headers;
      // Compared from offset 4 only, since the stored record's first four bytes were assigned on
      // insert.
      EXPECT_EQ(r.substr(4), FeeHeaderRecord().substr(4));
      EXPECT_EQ(r.substr(30, 8), "  211350");
    }
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(FeeHeaderRecord().size(), 80u);

  const auto sysop = ReadAllRecords(File("Sysop.lc"));
  ASSERT_EQ(sysop.size(), 1u);
  // Byte 45 holds the suffix check mode: 'N' with the default options, 'P' when the options ask
  // for it, as the last test shows.
  EXPECT_EQ(sysop[0][45], 'N');

  bool settings = false;
  for (const std::string& r : ReadAllRecords(File("Gl.lc")))
    if (r.substr(4, 5) == "    B") {
      settings = true;
      EXPECT_EQ(r.substr(9, 40), options_.glSettings);
    }
  EXPECT_TRUE(settings);
}

TEST_F(SampleDataSet, WorkListCommunicationFileAndManagerFile) {
  const auto work = ReadAllRecords(File("GCWORK01"));
  ASSERT_EQ(work.size(), 5u);
  // Each work record holds two fourteen-byte client-and-matter keys and a type letter; a blank
  // matter is seven spaces.
  EXPECT_EQ(work[0].substr(4), "ACME       002ACME       009C");
  EXPECT_EQ(work[1].substr(4), "BAKER  " + std::string(7, ' ') + "DELTA  " + std::string(7, ' ') + "M");
  EXPECT_EQ(work[2].substr(4), "CARTER     001DELTA      005M");
  EXPECT_EQ(work[4].substr(4), "CARTER " + std::string(7, ' ') + "CARSON " + std::string(7, ' ') + "C");

  std::ifstream comm(File("GCCOMM01.TXT"));
  std::string line;
  ASSERT_TRUE(std::getline(comm, line));
  // getline keeps the carriage return that ends the first line.
  EXPECT_EQ(line, "MGR005.DSC\r");

  const auto dsc = ReadAllRecords(File("CmData/MGR005.DSC"));
  ASSERT_EQ(dsc.size(), 4u);
  EXPECT_EQ(dsc[0][4], 'K');
  EXPECT_EQ(dsc[1].substr(32, 8), "  7C   5");
  EXPECT_EQ(dsc[2].substr(32, 8), "  7C  12");
  EXPECT_EQ(dsc[2].substr(86, 4), "YY L");
  EXPECT_EQ(dsc[2].substr(102, 3), "22 ");
  EXPECT_EQ(dsc[3].substr(102, 3), "5  ");

  const auto managers = ReadAllRecords(File("CmData/MGRDT005.Lcm"));
  ASSERT_EQ(managers.size(), options_.clients.size());
  EXPECT_EQ(managers[0].substr(4, 14), "ACME       001");
  // the manager file's client key is unique: a second record for a client is refused
  EXPECT_THROW(InsertRecords(File("CmData/MGRDT005.Lcm"),
                             {std::string(4, '\0') + "ACME       009" + std::string(46, ' ')}),
               Error);
}

TEST_F(SampleDataSet, GlacTemplateAndRegistryFile) {
  const std::string glac = (root_ / "bin" / "Glac.clo").string();
  EXPECT_EQ(Stat(glac).recordLength, 127);
  EXPECT_TRUE(ReadAllRecords(glac).empty());

  platform::RegistryFile reg;
  ASSERT_TRUE(reg.Load(options_.registryFile));
  const auto value = [&](const char* key, const char* name) {
    auto v = reg.GetValue(key, name);
    return v ? v->text : std::string("(missing)");
  };
  // Both aliases must point at the data set's own directories, so names looked up through them
  // reach these files.
  EXPECT_EQ(value("Software\\Quelt\\Btrieve\\Aliases\\MVWIN", "PhysicalName"), Dir());
  EXPECT_EQ(value("Software\\Quelt\\Btrieve\\Aliases\\MVMNGR", "PhysicalName"),
            (root_ / "data" / "CmData").string());
  EXPECT_EQ(value("Software\\Qorvane\\Marovell\\Host", "ModNum"), "0");
  EXPECT_EQ(value("Software\\Qorvane\\Marovell\\Host", "WTLen"), "109");
}

TEST_F(SampleDataSet, UniqueKeysRefuseADuplicateClient) {
  EXPECT_THROW(AddClient(Dir(), options_.clients[0]), Error);
}

TEST(SampleDataHelpers, OneEmptyProductFileAndAClientWithoutTheRest) {
  const test_support::TempDir temp("sampledata_one");
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.path();
  CreateProductFile(dir.string(), "YClient.lf");
  EXPECT_TRUE(ReadAllRecords((dir / "YClient.lf").string()).empty());
  // AddClient works with only YClient.lf present: a client with no matters needs none of the
  // matter files.
  AddClient(dir.string(), {"ZED", "Zoe", "Zed", "C010", {}});
  const auto clients = ReadAllRecords((dir / "YClient.lf").string());
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0].substr(4, 7), "ZED    ");
  EXPECT_THROW(CreateProductFile(dir.string(), "Nonesuch.lf"), Error);
}

TEST(SampleDataHelpers, ParameterStringColumns) {
  const Options o = DefaultOptions();
  const std::string p = ParameterString(o, "450415", "/tmp/report.txt", 60);
  // Fixed-width columns: the path starts at offset 93, and a 43-character path makes
  // ParameterString throw.
  ASSERT_EQ(p.size(), 159u);
  EXPECT_EQ(p.substr(0, 6), "450415");
  EXPECT_EQ(p.substr(12, 2), "01");
  EXPECT_EQ(p.substr(16, 3), "000");
  EXPECT_EQ(p.substr(93, 15), "/tmp/report.txt");
  EXPECT_EQ(p.substr(135, 1), "L");
  EXPECT_EQ(p.substr(136, 3), " 60");
  EXPECT_EQ(p.substr(139, 6), "GCWORK");
  EXPECT_EQ(p.substr(147, 12), "GCCOMM01.TXT");
  EXPECT_THROW(ParameterString(o, "450415", std::string(43, 'x')), Error);
}

TEST(SampleDataHelpers, MatterKeys) {
  // The client is cut or padded to seven and the matter trimmed and right-aligned in seven:
  // "ABCDEFGHI" becomes "ABCDEFG" and " 12 " becomes five spaces then "12".
  EXPECT_EQ(MatterKey("ACME", "2"), "ACME         2");
  EXPECT_EQ(MatterKey("ABCDEFGHI", " 12 "), "ABCDEFG     12");
}

TEST(SampleDataHelpers, ASmallDataSetWithoutExtras) {
  const test_support::TempDir temp("sampledata_small");
  ASSERT_FALSE(temp.path().empty());
  const fs::path dir = temp.File("data");
  Options o;
  o.clients = {{"SOLO", "Sam", "Solo", "C009", {{"1", "Only matter"}}}};
  // An empty communicationFile means no GCCOMM01.TXT is written, and without the fee header Fee.lf
  // holds only the three rows of the one matter.
  o.communicationFile = "";
  o.feeHeader = false;
  o.suffixCheckMode = 'P';
  BuildDataSet(dir.string(), o);
  EXPECT_FALSE(fs::exists(dir / "GCCOMM01.TXT"));
  EXPECT_EQ(ReadAllRecords((dir / "Fee.lf").string()).size(), 3u);
  EXPECT_EQ(ReadAllRecords((dir / "Sysop.lc").string())[0][45], 'P');
  EXPECT_TRUE(ReadAllRecords((dir / "GCWORK01").string()).empty());
}

}  // namespace
