// The printed report, printed into a PDF and read back with pdftotext.
#include "globchange/MergoltPrinter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace mergolt {
namespace {

namespace fs = std::filesystem;

std::string PdfText(const fs::path& pdf) {
  std::string command = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) text.append(buffer, n);
  ::pclose(p);
  return text;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++count;
  return count;
}

class PrintedReport : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    pdf_ = fs::temp_directory_path() /
           ("mergolt_print_" + std::to_string(::getpid()) + (GetParam() ? "_p.pdf" : "_l.pdf"));
  }
  void TearDown() override { fs::remove(pdf_); }
  fs::path pdf_;
};

TEST_P(PrintedReport, PagesHeadersAndAFullWidthLineReadBack) {
  const bool portrait = GetParam();
  const std::string wide(kReportWidth, 'A');
  int pages = 0, fontHeight = 0, pageWidth = 0, charWidth = 0;
  {
    ReportOutput report;
    report.SetReportDate("12/31/26");
    report.SetClock([] { return std::string("10:00:00"); });
    auto device = MakePdfPrinter(pdf_.string());
    PrinterDevice* raw = device.get();
    report.OpenPrinter(std::move(device), portrait, 80);
    for (int i = 1; i <= 70; ++i) {
      report.CheckPageBreak(6);
      report.WriteLine(i == 5 ? wide : "Changed C" + std::to_string(i) + " to N" + std::to_string(i));
    }
    pages = report.PageNumber();
    fontHeight = report.FontHeight();
    pageWidth = raw->PageWidth();
    charWidth = raw->TextWidth("A");
    report.Close();
  }
  // 64 lines at most on a printed page: the header pair, then lines until six more would
  // reach the four-line bottom margin, so 53 report lines on a page.
  EXPECT_EQ(pages, 2);
  EXPECT_GT(fontHeight, 0);
  EXPECT_LE(charWidth * (kReportWidth + 2), pageWidth);

  std::string text = PdfText(pdf_);
  ASSERT_FALSE(text.empty()) << "pdftotext produced nothing";
  EXPECT_EQ(Count(text, "CLIENT AND MATTER GLOBAL CHANGE"), 2u);
  EXPECT_NE(text.find("Printed on 12/31/26 at 10:00:00"), std::string::npos);
  EXPECT_NE(text.find("page 1"), std::string::npos);
  EXPECT_NE(text.find("page 2"), std::string::npos);
  EXPECT_EQ(Count(text, "\f"), 2u) << "one form feed after each page";
  EXPECT_NE(text.find(wide), std::string::npos) << "the full-width line prints on one line";
  // Line 53 is the last of page one, 54 the first of page two.
  size_t page2 = text.find('\f');
  EXPECT_LT(text.find("Changed C53 to N53"), page2);
  EXPECT_GT(text.find("Changed C54 to N54"), page2);
  EXPECT_NE(text.find("Changed C70 to N70"), std::string::npos);
}

// A terminal run (no Qt application yet) whose DISPLAY names a display nobody serves: the
// printer's application must not try to reach it, as Qt would end the process.
TEST(PrinterApplication, UnreachableDisplayIsNotAskedFor) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, without an application
  const fs::path pdf = fs::temp_directory_path() /
                       ("mergolt_print_nodisplay_" + std::to_string(::getpid()) + ".pdf");
  EXPECT_EXIT(
      {
        ::unsetenv("QT_QPA_PLATFORM");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("DISPLAY", ":987", 1);
        ReportOutput report;
        report.OpenPrinter(MakePdfPrinter(pdf.string()), true, 60);
        report.WriteLine("Changed C1 to C2");
        report.Close();
        std::exit(PdfText(pdf).find("Changed C1 to C2") != std::string::npos ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove(pdf);
}

INSTANTIATE_TEST_SUITE_P(Orientations, PrintedReport, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Portrait" : "Landscape"; });

}  // namespace
}  // namespace mergolt
