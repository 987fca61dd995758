/*
 * Tests ReportOutput, which writes the global-change report either to a text file or to a
 * PrinterDevice, with a header pair and a four-line bottom margin on each page. The fixture pins
 * the report date and clock so that Header can rebuild the exact header line. Calling
 * CheckPageBreak(6) before each WriteLine decides when a page ends. The file tests check line
 * counts, CRLF padding and refusals. FakePrinter records each TextOut with its page and position,
 * so the printer tests can check line height, font shrinking and layout; queue choice and MulDiv
 * rounding come last.
 */
#include "globchange/MergoltReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "classlib/SysUtils.h"
#include "platform/Printers.h"
#include "tests/platform/TempDir.h"

namespace mergolt {
namespace {

namespace fs = std::filesystem;

// Rebuilds the header line column for column: date and time, the title between runs of blanks,
// then the page number padded to ten columns, so any shift fails the comparison.
std::string Header(int page) {
  std::string h = "Printed on 12/31/26 at 10:00:00";
  h += std::string(34 - 8, ' ') + "CLIENT AND MATTER GLOBAL CHANGE" + std::string(34, ' ');
  std::string number = std::to_string(page);
  // For example, page 2 gives "page 2" followed by nine blanks.
  return h + "page " + number + std::string(10 - number.size(), ' ');
}

class TextReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    report_.SetReportDate("12/31/26");
    report_.SetClock([] { return std::string("10:00:00"); });
  }
  std::string Read(const fs::path& p) { return test_support::Contents(p.string()); }

  test_support::TempDir temp_{"mergolt_report"};
  fs::path dir_;
  ReportOutput report_;
};

TEST_F(TextReport, PagesArePaddedToTheirLengthWithHeadersAndNoFormFeeds) {
  fs::path file = dir_ / "report.txt";
  report_.OpenFile(file.string(), 20);
  for (int i = 1; i <= 12; ++i) {
    report_.CheckPageBreak(6);
    report_.WriteLine("Changed C" + std::to_string(i));
  }
  report_.Close();

  // Twenty lines a page, of which the last four are the bottom margin and a line is only
  // started when six more would fit above it: nine report lines on page one.
  std::string expected = Header(1) + "\r\n\r\n";
  for (int i = 1; i <= 9; ++i) expected += "Changed C" + std::to_string(i) + "\r\n";
  // Nine blank lines fill page one out to twenty (2 header lines + 9 report lines + 9 = 20); the
  // last page is left unpadded.
  for (int i = 0; i < 9; ++i) expected += "\r\n";
  expected += Header(2) + "\r\n\r\n";
  for (int i = 10; i <= 12; ++i) expected += "Changed C" + std::to_string(i) + "\r\n";
  EXPECT_EQ(Read(file), expected);
  // PageNumber reports the last page started.
  EXPECT_EQ(report_.PageNumber(), 2);
}

// Counts the CRLFs before page two's header to show that page one, padding included, is exactly 80
// lines. The remaining lines of the hundred fit on page two, so no third header appears.
TEST_F(TextReport, EightyLinePageHoldsHeaderAndLinesInEightyLines) {
  fs::path file = dir_ / "r80.txt";
  report_.OpenFile(file.string(), 80);
  for (int i = 0; i < 100; ++i) {
    report_.CheckPageBreak(6);
    report_.WriteLine("X");
  }
  report_.Close();
  std::string text = Read(file);
  size_t page2 = text.find(Header(2));
  ASSERT_NE(page2, std::string::npos);
  std::string first = text.substr(0, page2);
  size_t lines = 0;
  // Stepping p + 2 past each CRLF counts every line ending once.
  for (size_t p = first.find("\r\n"); p != std::string::npos; p = first.find("\r\n", p + 2))
    ++lines;
  EXPECT_EQ(lines, 80u);
  EXPECT_EQ(text.find('\f'), std::string::npos);
  EXPECT_EQ(text.find(Header(3)), std::string::npos);
}

TEST_F(TextReport, SmallPagesStillEndEveryPage) {
  fs::path file = dir_ / "r3.txt";
  report_.OpenFile(file.string(), 3);
  for (int i = 0; i < 3; ++i) {
    report_.CheckPageBreak(6);
    report_.WriteLine("L");
  }
  report_.Close();
  // Six lines of look-ahead never fit below a three-line page's header: the first page is
  // its header padded out, and every later page a header and one line.
  EXPECT_EQ(Read(file), Header(1) + "\r\n\r\n\r\n" + Header(2) + "\r\n\r\nL\r\n" + Header(3) +
                            "\r\n\r\nL\r\n" + Header(4) + "\r\n\r\nL\r\n");
  // A two-line page cannot hold the header pair and one report line, so OpenFile throws.
  EXPECT_THROW(ReportOutput().OpenFile((dir_ / "r2.txt").string(), 2), EAbort);
}

// The directory "missing" does not exist, so the file cannot be created: the EAbort must name the
// report file, and FileOpen stays false.
TEST_F(TextReport, UncreatableFileIsAClearFailure) {
  try {
    report_.OpenFile((dir_ / "missing" / "r.txt").string(), 60);
    FAIL() << "opened";
  } catch (const EAbort& e) {
    EXPECT_NE(e.Message().find("Unable to create the report file"), std::string::npos);
  }
  EXPECT_FALSE(report_.FileOpen());
}

// A printer of fixed metrics whose "A" is six tenths of the font height wide.
class FakePrinter : public PrinterDevice {
 public:
  // One recorded TextOut call: the page it fell on, its position and its text.
  struct Text {
    int page, x, y;
    std::string text;
  };
  FakePrinter(int width, int height, int dpi) : width_(width), height_(height), dpi_(dpi) {}
  bool BeginDoc(bool portrait) override {
    portrait_ = portrait;
    printing_ = true;
    return true;
  }
  int PageHeight() const override { return height_; }
  int PageWidth() const override { return width_; }
  int PixelsPerInchY() const override { return dpi_; }
  void SetFontHeight(int pixels) override { font_ = pixels; }
  int TextWidth(const std::string& text) override {
    // Width is length × font × 6 / 10 in integer arithmetic; for example, one character at font
    // 100 is 60 pixels.
    return static_cast<int>(text.size()) * font_ * 6 / 10;
  }
  // texts is a shared_ptr so a test can keep reading the calls after the report has taken
  // ownership of the printer and closed it.
  void TextOut(int x, int y, const std::string& text) override { texts->push_back({page_, x, y, text}); }
  // Pages count from 1 and rise on each NewPage, tagging the TextOut calls that follow.
  void NewPage() override { ++page_; }
  void EndDoc() override { printing_ = false; }
  bool Printing() const override { return printing_; }
  void Abort() override { printing_ = false; }

  std::shared_ptr<std::vector<Text>> texts = std::make_shared<std::vector<Text>>();
  bool portrait_ = false;
  int font_ = 0;

 private:
  int width_, height_, dpi_, page_ = 1;
  bool printing_ = false;
};

// Line height is 2550 / 64 = 39, so the bottom is 64 × 39. The font checks pin it to 41: 41 × 6 /
// 10 = 24 and 134 × 24 = 3216 fits, while 42 gives 25 and 3350 does not. Only the header has been
// printed, at y 0, and the next line sits two lines down.
TEST(PrinterReport, MetricsFollowThePageAndTheFontShrinksToFitAFullLine) {
  ReportOutput report;
  report.SetReportDate("01/01/81");
  auto device = std::make_unique<FakePrinter>(3300, 2550, 300);  // landscape letter, 300 dpi
  FakePrinter* printer = device.get();
  report.OpenPrinter(std::move(device), false, 80);
  EXPECT_EQ(report.LineHeight(), 2550 / 64);
  EXPECT_EQ(report.PageBottom(), 64 * (2550 / 64)) << "at most 64 lines a page";
  // Ten points at 300 dpi is 42 pixels (within a line plus nine), then smaller until 134
  // "A"s fit the width.
  int font = report.FontHeight();
  EXPECT_LT(font, 42);
  EXPECT_LE(134 * (font * 6 / 10), 3300);
  EXPECT_GT(134 * ((font + 1) * 6 / 10), 3300);
  EXPECT_EQ(report.LeftMargin(), 2 * (font * 6 / 10));
  ASSERT_EQ(printer->texts->size(), 1u);
  EXPECT_EQ((*printer->texts)[0].y, 0);
  EXPECT_EQ(report.LinePosition(), 2 * report.LineHeight());
}

// Line height stays 6400 / 64 = 100 even for a 13-line page, and the bottom is 13 × 100. Twelve
// points at 600 dpi is 100 pixels, and the very wide page needs no shrinking. Each page gets its
// header at y 0 and lines at 200 and 300, and x is two character widths, 2 × 60.
TEST(PrinterReport, PortraitFontComesFromTwelvePointsAndLinesBreakPages) {
  ReportOutput report;
  report.SetClock([] { return std::string("09:15:00"); });
  auto device = std::make_unique<FakePrinter>(100000, 6400, 600);
  FakePrinter* printer = device.get();
  auto texts = printer->texts;
  report.OpenPrinter(std::move(device), true, 13);
  EXPECT_TRUE(printer->portrait_);
  EXPECT_EQ(report.LineHeight(), 100);
  EXPECT_EQ(report.PageBottom(), 1300);
  EXPECT_EQ(report.FontHeight(), 100) << "100 pixels is one line plus nine at most";
  for (int i = 0; i < 5; ++i) {
    report.CheckPageBreak(6);
    report.WriteLine("line " + std::to_string(i));
  }
  report.Close();
  EXPECT_FALSE(report.PrinterOpen());
  // Thirteen lines, four of margin, six needed: a header and two lines a page.
  std::vector<std::pair<int, int>> expected = {{1, 0}, {1, 200}, {1, 300}, {2, 0},
                                               {2, 200}, {2, 300}, {3, 0}, {3, 200}};
  ASSERT_EQ(texts->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*texts)[i].page, expected[i].first) << i;
    EXPECT_EQ((*texts)[i].y, expected[i].second) << i;
    EXPECT_EQ((*texts)[i].x, 2 * (100 * 6 / 10));
  }
  EXPECT_NE((*texts)[3].text.find("page 2"), std::string::npos);
  EXPECT_EQ((*texts)[5].text, "line 3");
}

// At this page height 50 / 64 gives a line height of 0, so OpenPrinter throws and leaves no
// printer open.
TEST(PrinterReport, PageTooSmallForLinesIsRefused) {
  ReportOutput report;
  EXPECT_THROW(report.OpenPrinter(std::make_unique<FakePrinter>(1000, 50, 72), true, 60), EAbort);
  EXPECT_FALSE(report.PrinterOpen());
}

// The queue list here is a fake installed for this test, and an empty result means the default
// queue. The comparison is case-sensitive, and the source is reset afterwards so later tests do
// not see this list.
TEST(PrinterChoice, ExactListNameChoosesItsQueueElseTheDefault) {
  platform::SetPrinterSource(
      [] { return std::vector<std::string>{"Front", "HP LaserJet on LPT1:", "HP LaserJet"}; });
  EXPECT_EQ(ChoosePrinterQueue("HP LaserJet"), "HP LaserJet on LPT1:");
  EXPECT_EQ(ChoosePrinterQueue("Front"), "Front");
  EXPECT_EQ(ChoosePrinterQueue("hp laserjet"), "") << "the comparison is exact";
  EXPECT_EQ(ChoosePrinterQueue("Nowhere"), "");
  platform::SetPrinterSource({});
}

// MulDiv computes a × b / c rounded to nearest with halves away from zero: 3 / 2 gives 2, −3 / 2
// gives −2, and 3000 / 72 = 41.67 gives 42. A zero divisor returns −1.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDiv(96, 12, 72), 16);
  EXPECT_EQ(MulDiv(300, 10, 72), 42);  // 41.67
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);
  EXPECT_EQ(MulDiv(5, 5, 0), -1);
}

}  // namespace
}  // namespace mergolt
