/*
 * Tests ParseParameterString, which reads fixed columns of a command-line string into a
 * ParameterString. Each test builds its input with Params, which makes a line of 159 blanks and
 * places texts at given 1-based columns, then checks the parsed fields. The tests cover file and
 * printer output, chosen by the code at column 17: "000" gives a file and "255" gives a printer.
 * They also check that byte 0x84 becomes a blank before parsing, that columns past the end read as
 * empty, and that bad lines-per-page values make the parse throw EAbort.
 */
#include "globchange/MergoltParams.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "classlib/SysUtils.h"

namespace mergolt {
namespace {

// A parameter string of blanks with the given texts placed at their 1-based columns.
std::string Params(const std::vector<std::pair<size_t, std::string>>& fields, size_t length = 159) {
  std::string s(length, ' ');
  for (const auto& [column, text] : fields) {
    // Grows the string when a text runs past its end, so a field can still be placed there; for
    // example, column 137 with a five-character text needs 141 columns.
    if (s.size() < column - 1 + text.size()) s.resize(column - 1 + text.size(), ' ');
    s.replace(column - 1, text.size(), text);
  }
  return s;
}

// With output code 000 the report goes to a file, so printerName stays empty even though column 52
// holds a name. Leading blanks of the file name and the blanks around the work-list stem are
// trimmed.
TEST(ParseParameterString, FileOutputTakesEveryColumn) {
  ParameterString p = ParseParameterString(Params({{1, "461231"},
                                                   {13, "AB"},
                                                   {17, "000"},
                                                   {52, "LASERJET"},
                                                   {94, "  /tmp/rep.txt"},
                                                   {136, "R"},
                                                   {137, " 66"},
                                                   {140, " WLST "},
                                                   {148, "COMM.TXT"}}));
  EXPECT_EQ(p.fileDate, "461231");
  EXPECT_EQ(p.fileCode, "AB");
  EXPECT_FALSE(p.printerOutput);
  EXPECT_EQ(p.printerName, "");
  EXPECT_EQ(p.outputFileName, "/tmp/rep.txt");
  EXPECT_TRUE(p.portrait);
  EXPECT_EQ(p.linesPerPage, 66);
  EXPECT_EQ(p.workListStem, "WLST");
  EXPECT_EQ(p.commFileName, "COMM.TXT");
}

// Code 255 selects the printer: the 84-character name starting at column 52 runs over columns 94
// onwards, where the file name would sit, and is read whole and trimmed. A blank at column 136
// gives landscape.
TEST(ParseParameterString, PrinterOutputReadsTheWholePrinterNameOverTheFileColumns) {
  std::string name(84, 'P');
  name.replace(0, 10, "  Office A");
  ParameterString p = ParseParameterString(Params({{17, "255"}, {52, name}, {137, "80"}}));
  EXPECT_TRUE(p.printerOutput);
  EXPECT_EQ(p.printerName, Trim(name));
  EXPECT_EQ(p.outputFileName, "");
  EXPECT_FALSE(p.portrait);
  EXPECT_EQ(p.linesPerPage, 80);
}

// Each 0x84 is replaced by a blank in p.text first, so it splits MY from REPORT, is trimmed off
// the ends, and does not spoil the number " 60" or the comm file name.
TEST(ParseParameterString, Oem84BecomesBlankBeforeAnyColumnIsTaken) {
  ParameterString p = ParseParameterString(
      Params({{94, "MY\x84REPORT\x84\x84"}, {136, "r"}, {137, "\x84" "60"}, {148, "\x84" "C.TXT"}}));
  EXPECT_EQ(p.outputFileName, "MY REPORT");
  EXPECT_EQ(p.linesPerPage, 60);
  EXPECT_EQ(p.commFileName, "C.TXT");
  EXPECT_FALSE(p.portrait) << "only an upper-case R is portrait";
  EXPECT_EQ(p.text.find('\x84'), std::string::npos);
}

// A 139-column string ends just after the lines-per-page field, so the stem at column 140 and the
// comm file at column 148 come back empty rather than failing.
TEST(ParseParameterString, ColumnsPastTheEndReadEmpty) {
  ParameterString p = ParseParameterString(Params({{1, "460101"}, {137, "55"}}, 139));
  EXPECT_EQ(p.linesPerPage, 55);
  EXPECT_EQ(p.workListStem, "");
  EXPECT_EQ(p.commFileName, "");
}

// Rejected, in order: not a number, blank, two numbers, below three, zero, negative, fractional. A
// 100-column string lacks the field entirely and also throws, while 3 is the smallest value
// accepted.
TEST(ParseParameterString, BadLinesPerPageIsAParseFailure) {
  // Fewer than three lines cannot hold the two header lines and one report line; the page
  // break would otherwise fire before every line without ever making room.
  for (const char* lines : {"abc", "   ", "6 6", "2", "0", "-40", "1.5"}) {
    SCOPED_TRACE(lines);
    try {
      ParseParameterString(Params({{137, lines}}));
      ADD_FAILURE() << "accepted";
    } catch (const EAbort& e) {
      EXPECT_EQ(e.Message(), "Unable to parse input command line.");
    }
  }
  EXPECT_THROW(ParseParameterString(std::string(100, ' ')), EAbort);
  EXPECT_EQ(ParseParameterString(Params({{137, "3"}})).linesPerPage, 3);
}

}  // namespace
}  // namespace mergolt
