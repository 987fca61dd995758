/*
 * Lays out the global change report as pages, each opened by a header, on either a text file or a
 * printer device. ReportOutput keeps one vertical position, linePosition_, counted in lines for
 * the file and in device pixels for the printer, with lineHeight_ and pageBottom_ in the same
 * unit, so CheckPageBreak works the same for both. OpenFile or OpenPrinter must run first: each
 * sets that geometry and writes the first page header. WriteLine, CheckPageBreak and Flush follow,
 * and Close ends the document or finishes the file. The printer comes from a process-wide factory
 * slot, so this code only ever sees PrinterDevice.
 */
#include "globchange/MergoltReport.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "classlib/SysUtils.h"
#include "platform/Printers.h"
#include "recfiles/MVWCon.h"

namespace mergolt {
namespace {

// A function-local static is built on first use, so a factory set from another unit's static
// initialisation does not depend on the order in which units are initialised.
PrinterFactory& FactorySlot() {
  static PrinterFactory factory;
  return factory;
}

// Formats the time of day in the locale's time form (%X). localtime_r fills a local tm instead of
// localtime's shared buffer. When the text does not fit in 64 characters, strftime returns 0 and
// the time is empty.
std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%X", &local);
  return std::string(text, n);
}

// Printed pages hold at most this many lines; the line height is the page height over it.
constexpr int kMaxPrintedLines = 64;

}  // namespace

// Setting an empty function leaves GetPrinterFactory's result testing false, which
// ParseCommandLine refuses before it opens a printer.
void SetPrinterFactory(PrinterFactory factory) { FactorySlot() = std::move(factory); }
const PrinterFactory& GetPrinterFactory() { return FactorySlot(); }

// The printer list and the installed queues are matched by position: the index of the first list
// entry equal to name picks the queue at that same index. An index past the end of the queues, a
// name not listed, or a std::exception while building either list all give the empty queue.
std::string ChoosePrinterQueue(const std::string& name) {
  try {
    BuildPrinterList();
    for (int i = 0; PrinterNames != nullptr && i < PrinterNames->Count(); ++i) {
      if ((*PrinterNames)[i] != name) continue;
      std::vector<std::string> queues = platform::InstalledPrinters();
      return static_cast<size_t>(i) < queues.size() ? queues[static_cast<size_t>(i)] : std::string();
    }
  } catch (const std::exception&) {
    // the default printer, as for a name that is not listed
  }
  return {};
}

// Works in 64 bits so that a * b cannot overflow. Example: MulDiv(600, 12, 72) gives (7200 + 36) /
// 72 = 100. MulDiv(5, 1, 2) gives 3 and MulDiv(-5, 1, 2) gives -3. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  // Moving a negative divisor's sign onto the product leaves the rounding to deal only with the
  // product's sign.
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Halves round away from zero.
  int64_t q = product >= 0 ? (product + divisor / 2) / divisor
                           : -((-product + divisor / 2) / divisor);
  return static_cast<int>(q);
}

// Page headers use the real local time until SetClock replaces it.
ReportOutput::ReportOutput() : clock_(LocalTimeText) {}

// A report that was never closed is not flushed or checked here, and a print job still running is
// aborted rather than ended as Close does.
ReportOutput::~ReportOutput() {
  if (file_ != nullptr) std::fclose(file_);
  if (printer_ != nullptr && printer_->Printing()) printer_->Abort();
}

// The file counts in lines: a line is 1 high and the page bottom is linesPerPage. Binary mode
// keeps the "\r\n" that PutFileLine writes unchanged. fileName_ is kept only for error messages.
void ReportOutput::OpenFile(const std::string& path, int linesPerPage) {
  if (linesPerPage < kMinLinesPerPage)
    throw EAbort("A report page of " + IntToStr(linesPerPage) +
                 " lines cannot hold its header and one line.");
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) throw EAbort("Unable to create the report file " + path + ".");
  fileName_ = path;
  linePosition_ = 0;
  lineHeight_ = 1;
  pageBottom_ = linesPerPage;
  PrintPageHeader();
}

// The device moves into printer_ only after BeginDoc succeeds. On failure it is destroyed along
// with the parameter.
void ReportOutput::OpenPrinter(std::unique_ptr<PrinterDevice> device, bool portrait,
                               int linesPerPage) {
  if (linesPerPage < kMinLinesPerPage)
    throw EAbort("A report page of " + IntToStr(linesPerPage) +
                 " lines cannot hold its header and one line.");
  if (device == nullptr || !device->BeginDoc(portrait))
    throw EAbort("Unable to start printing the report.");
  printer_ = std::move(device);
  linePosition_ = 0;
  // Example: a 6400-pixel page gives a line of 100 pixels, and linesPerPage 60 puts the bottom at
  // 6000. A linesPerPage of 80 is capped to 64 lines, so the bottom is 6400.
  lineHeight_ = printer_->PageHeight() / kMaxPrintedLines;
  // A page under 64 pixels high gives a zero line height. The document has already begun, so it is
  // aborted before the throw.
  if (lineHeight_ < 1) {
    printer_->Abort();
    throw EAbort("The printer's page is too small for the report.");
  }
  int64_t bottom = static_cast<int64_t>(std::min(linesPerPage, kMaxPrintedLines)) * lineHeight_;
  pageBottom_ = static_cast<int>(std::min<int64_t>(bottom, printer_->PageHeight()));
  // FitFont needs lineHeight_, and the margin of two character widths is measured only after the
  // font has been chosen.
  FitFont(portrait);
  leftMargin_ = 2 * printer_->TextWidth("A");
  PrintPageHeader();
}

// Twelve points in portrait, ten in landscape, never much taller than a line, then as much
// smaller as it takes for a full report line and its margin to fit across the page.
void ReportOutput::FitFont(bool portrait) {
  // Example: 600 pixels per inch in portrait gives 100. With a 90-pixel line, 100 > 99, so the
  // font drops to 90. With a 95-pixel line it stays at 100.
  fontHeight_ = MulDiv(printer_->PixelsPerInchY(), portrait ? 12 : 10, 72);
  if (fontHeight_ > lineHeight_ + 9) fontHeight_ = lineHeight_;
  printer_->SetFontHeight(fontHeight_);
  // Shrinks one pixel at a time until 134 widths of "A" (the report width plus the two-character
  // margin) fit across the page. It stops at 1 even if they still do not fit.
  while (fontHeight_ > 1 &&
         printer_->PageWidth() < printer_->TextWidth("A") * (kReportWidth + 2)) {
    --fontHeight_;
    printer_->SetFontHeight(fontHeight_);
  }
}

// Both outputs give the header two lines: the printer advances one more line height after it, and
// the file writes an empty line after it.
void ReportOutput::PrintPageHeader() {
  std::string header =
      Format("Printed on %-8s at %-34sCLIENT AND MATTER GLOBAL CHANGE%-34spage %-10s",
             {reportDate_, clock_(), "", IntToStr(pageNumber_)});
  if (printer_ != nullptr) {
    PrintLine(header);
    linePosition_ += lineHeight_;
  } else {
    WriteFileLine(header, true);
  }
}

// Breaks when the lines would reach the last four lines of the page. Example, a file with
// pageBottom_ 60: at position 54, asking for 6 lines gives 60 > 56, so the page breaks. The file
// is padded with empty lines up to the bottom, and the page number goes up before the new header
// is written.
void ReportOutput::CheckPageBreak(int lines) {
  if (linePosition_ + lines * lineHeight_ <= pageBottom_ - 4 * lineHeight_) return;
  if (file_ != nullptr)
    while (linePosition_ < pageBottom_) PutFileLine("");
  ++pageNumber_;
  linePosition_ = 0;
  if (printer_ != nullptr) printer_->NewPage();
  PrintPageHeader();
}

// Draws at the current position and never breaks a page itself, so callers call CheckPageBreak
// first.
void ReportOutput::PrintLine(const std::string& text) {
  if (printer_ == nullptr) throw EAbort("The report printer is not open.");
  printer_->TextOut(leftMargin_, linePosition_, text);
  linePosition_ += lineHeight_;
}

// A short write, or a failed line end, raises EAbort. The position advances by one line only after
// both succeed.
void ReportOutput::PutFileLine(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
      std::fputs("\r\n", file_) == EOF)
    throw EAbort("Unable to write the report file " + fileName_ + ".");
  linePosition_ += 1;
}

// emptyLineAfter is what gives the page header its blank second line.
void ReportOutput::WriteFileLine(const std::string& text, bool emptyLineAfter) {
  if (file_ == nullptr) throw EAbort("The report file is not open.");
  PutFileLine(text);
  if (emptyLineAfter) PutFileLine("");
}

// Goes to the printer whenever one is set. Otherwise it goes to the file, which raises EAbort when
// none is open.
void ReportOutput::WriteLine(const std::string& text) {
  if (printer_ != nullptr)
    PrintLine(text);
  else
    WriteFileLine(text);
}

// ferror also catches an earlier failed write that the flush alone may not report.
void ReportOutput::Flush() {
  if (file_ != nullptr && (std::fflush(file_) != 0 || std::ferror(file_) != 0))
    throw EAbort("Unable to write the report file " + fileName_ + ".");
}

// file_ is cleared before the checks, so a throw here leaves the destructor no handle to close a
// second time. The file is still closed on the fflush failure path.
void ReportOutput::Close() {
  if (printer_ != nullptr) {
    printer_->EndDoc();
    if (printer_->Printing()) printer_->Abort();
    printer_.reset();
  }
  if (file_ != nullptr) {
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fflush(f) != 0 || std::ferror(f) != 0) {
      std::fclose(f);
      throw EAbort("Unable to write the report file " + fileName_ + ".");
    }
    if (std::fclose(f) != 0) throw EAbort("Unable to write the report file " + fileName_ + ".");
  }
}

}  // namespace mergolt
