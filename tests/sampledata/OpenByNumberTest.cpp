// The data set as the programs meet it: every file opens through the record-file layer by
// its file number, with the record length the layouts expect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "recfiles/BFilesU2.h"
#include "tests/platform/TempDir.h"
#include "tools/SampleData.h"

namespace fs = std::filesystem;
using namespace sampledata;

namespace {

// Builds a fresh data set, then opens each file by number in two passes, with the layout catalogue
// on and then off, checking the record length and count the record-file layer reports.
TEST(SampleDataOpensByNumber, EveryFileOpensWithItsRecordLength) {
  const test_support::TempDir temp("sampledata_open");
  ASSERT_FALSE(temp.path().empty());
  const fs::path root = temp.path();
  Options o = DefaultOptions();
  o.templateDirectory = (root / "bin").string();
  const std::string dir = (root / "data").string();
  BuildDataSet(dir, o);
  // File 98 is a copy of the empty Glac.clo template made under the name Glac01, so it opens with
  // 127-byte records and none in it.
  fs::copy_file(root / "bin" / "Glac.clo", root / "data" / "Glac01");

  struct {
    uint8_t number;
    std::string text;
    int32_t length;
    int64_t records;  // -1: not counted
  } files[] = {
      {1, StandardFiles[1], 393, 4},     {2, StandardFiles[2], 439, 9},
      {3, StandardFiles[3], 74, 2},      {4, StandardFiles[4], 40, 9},
      {5, StandardFiles[5], 70, 18},     {6, StandardFiles[6], 144, 2},
      {7, StandardFiles[7], 359, 9},     {8, StandardFiles[8], 2404, 1},
      {9, StandardFiles[9], 504, 1},     {10, StandardFiles[10], 80, 28},
      {11, StandardFiles[11], 86, 18},   {12, StandardFiles[12] + ";HF", 80, 9},
      {13, StandardFiles[13], 86, 9},    {14, StandardFiles[14], 779, 9},
      {15, StandardFiles[15], 91, 3},    {21, "Conflict.lc;CF", 178, 9},
      {98, "Glac01;TI", 127, 0},         {103, "GCWORK01", 33, 5},
      {119, "Gl.lc", 154, 2},            {120, "CmData\\MGR005.DSC", 512, 4},
      {100, "CmData\\MGRDT005.Lcm", 64, 4},
  };
  for (bool catalogue : {true, false}) {
    UseLayoutCatalogue = catalogue;
    for (const auto& f : files) {
      // Names are joined to the directory with a backslash, and some carry a suffix after a
      // semicolon, passed on to OpenFile as it stands.
      ASSERT_NO_THROW(OpenFile(f.number, dir + "\\" + f.text, 0)) << f.text;
      EXPECT_TRUE(IsFileOpen(f.number)) << f.text;
      int32_t length = 0;
      GetRecordLength(f.number, length);
      EXPECT_EQ(length, f.length) << f.text;
      EXPECT_EQ(GetRecordCount(f.number), f.records) << f.text;
      // a layout, where there is one, fits the records the file holds
      if (const auto& layout = FileSlots[f.number].Structure; layout && catalogue) {
        EXPECT_EQ(static_cast<int32_t>(layout->Buffer.size()), f.length) << f.text;
      }
    }
    // Every file closes before the next pass so each number can be opened again.
    for (const auto& f : files) CloseFile(f.number);
  }
  // UseLayoutCatalogue is global, so it is put back to false for the tests that follow.
  UseLayoutCatalogue = false;
}

}  // namespace
