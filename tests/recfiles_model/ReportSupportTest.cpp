// The file-date display, the printer list and the product constants.
#include <gtest/gtest.h>

#include <string>

#include "classlib/ui/ScriptedUi.h"
#include "platform/Locale.h"
#include "platform/Printers.h"
#include "recfiles/DateFmtu.h"
#include "recfiles/Globvaru.h"
#include "recfiles/MVWCon.h"

namespace {

// Sets only the short date format, leaving the other facts at their LocaleFacts defaults.
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* format) {
    platform::LocaleFacts f;
    f.shortDateFormat = format;
    platform::SetLocaleFacts(f);
  }
  ~LocaleGuard() { platform::ResetLocaleFacts(); }
};

// In each case the display has two-digit day and month, '/' separators and a four-digit year, in
// the order the format gives. The format's own separator and year width do not carry over, blanks
// around the file date are dropped, and no box appears.
TEST(FileDateToDisplayDate, ShowsTheDateInTheSystemOrder) {
  struct {
    const char* format;
    const char* fileDate;
    const char* display;
  } cases[] = {
      {"dd/MM/yyyy", "991231", "31/12/2079"}, {"M/d/yyyy", "000101", "01/01/1980"},
      {"d.M.yy", "190615", "15/06/1999"},     {"MM-dd-yy", "200229", "02/29/2000"},
      {"yyyy-MM-dd", "450704", "2025/07/04"}, {"dd/MM/yyyy", " 991231 ", "31/12/2079"},
      // day and month as stored, whether or not they name a calendar day: a report keeps
      // the date it was given
      {"dd/MM/yyyy", "000231", "31/02/1980"}, {"M/d/yyyy", "991331", "13/31/2079"},
      {"dd/MM/yyyy", "990100", "00/01/2079"},
  };
  for (const auto& c : cases) {
    LocaleGuard locale(c.format);
    ui::ScopedScriptedUi ui;
    std::string display = "x";
    FileDateToDisplayDate(c.fileDate, false, display);
    EXPECT_EQ(display, c.display) << c.format << " " << c.fileDate;
    EXPECT_TRUE(ui->boxes().empty());
  }
}

// A wrong length, a non-digit or a sign each give 01/01/81. Unless quiet is set, one error box
// with an OK button names the file date in parentheses. Quiet gives the same fallback without a
// box.
TEST(FileDateToDisplayDate, BadDatesFallBackWithTheirMessage) {
  LocaleGuard locale("dd/MM/yyyy");
  const std::string help = "\r\rPlease call Qorvane, Inc. for assistance.";
  const std::string tail = ")  Can't convert to MV display date. Date 01/01/81 will be used. ";
  struct {
    const char* fileDate;
    std::string message;
  } cases[] = {
      {"99123", "Invalid MV file date length - Must be 6 integers. (99123" + tail + help},
      {"", "Invalid MV file date length - Must be 6 integers. (" + tail + help},
      {"99A231", "Invalid MV file date - must be 6 integers. (99A231" + tail + help},
      // a sign reads as an integer but is no file date
      {"-91231", "Invalid MV file date - must be 6 integers. (-91231" + tail + help},
      {"+91231", "Invalid MV file date - must be 6 integers. (+91231" + tail + help},
  };
  for (const auto& c : cases) {
    for (bool quiet : {false, true}) {
      ui::ScopedScriptedUi ui;
      std::string display;
      FileDateToDisplayDate(c.fileDate, quiet, display);
      EXPECT_EQ(display, "01/01/81") << c.fileDate;
      if (quiet) {
        EXPECT_TRUE(ui->boxes().empty());
      } else {
        ASSERT_EQ(ui->boxes().size(), 1u) << c.fileDate;
        EXPECT_EQ(ui->boxes()[0].text, c.message);
        EXPECT_EQ(ui->boxes()[0].kind, mtError);
        EXPECT_EQ(ui->boxes()[0].buttons, static_cast<TMsgDlgButtons>(mbOK));
      }
    }
  }
}

class PrinterList : public testing::Test {
 protected:
  // PrinterNames is global, so it and the printer source are cleared around each test.
  void SetUp() override { PrinterNames.reset(); }
  void TearDown() override {
    PrinterNames.reset();
    platform::SetPrinterSource(nullptr);
  }
};

// A name is cut before its first " on " unless that comes at the start, so " on the shelf" stays
// whole and "Epson on on USB" becomes Epson. A second build reuses the list without asking the
// source again.
TEST_F(PrinterList, ListsModelNamesOnceAndKeepsTheList) {
  int asked = 0;
  platform::SetPrinterSource([&] {
    ++asked;
    return std::vector<std::string>{"HP LaserJet 4 on LPT1:", " on the shelf", "Office_PDF",
                                    "Epson on on USB"};
  });
  ui::ScopedScriptedUi ui;
  BuildPrinterList();
  ASSERT_NE(PrinterNames, nullptr);
  EXPECT_EQ(PrinterNames->Text(), "HP LaserJet 4\r\n on the shelf\r\nOffice_PDF\r\nEpson\r\n");
  BuildPrinterList();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(PrinterNames->Count(), 4);
  EXPECT_TRUE(ui->boxes().empty());
}

// An empty source still creates an empty list, and the warning appears once across two builds.
TEST_F(PrinterList, NoPrinterIsToldOnce) {
  platform::SetPrinterSource([] { return std::vector<std::string>{}; });
  ui::ScopedScriptedUi ui;
  BuildPrinterList();
  BuildPrinterList();
  ASSERT_NE(PrinterNames, nullptr);
  EXPECT_EQ(PrinterNames->Count(), 0);
  ASSERT_EQ(ui->boxes().size(), 1u);
  EXPECT_EQ(ui->boxes()[0].text,
            "You have no windows printers!\r\rYou must have at least one windows printer in "
            "order to print MAROVELL reports.");
}

// Each data-file name and its .clo companion share an index.
TEST(ProductConstants, CompanionNamesFollowTheFilesTheyCopy) {
  EXPECT_STREQ(DataFileNames[5], "Clntsave.lf");
  EXPECT_STREQ(CloNames[5], "Yclient.clo");
  EXPECT_STREQ(DataFileNames[18], "Hbill.lf");
  EXPECT_STREQ(CloNames[18], "Bill.clo");
  EXPECT_STREQ(DataFileNames[25], "Sec.lc");
  EXPECT_STREQ(CloNames[25], "Ces.clo");
  EXPECT_STREQ(HelpLine, "\r\rPlease call Qorvane, Inc. for assistance.");
  EXPECT_STREQ(TitleText, "     Marovell");
}

}  // namespace
