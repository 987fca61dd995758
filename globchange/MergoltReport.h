// The global change report: one page layout shared by the printer and the text file.
// The printer itself is reached through PrinterDevice so that this code (and everything
// that links it) stays free of Qt; the Qt printer lives in its own library.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mergolt {

// The printer as the report uses it: device metrics in pixels and the drawing calls.
class PrinterDevice {
 public:
  virtual ~PrinterDevice() = default;
  // Starts the document in the given orientation; false when the printer cannot print.
  virtual bool BeginDoc(bool portrait) = 0;
  virtual int PageHeight() const = 0;      // printable height in pixels
  virtual int PageWidth() const = 0;       // printable width in pixels
  virtual int PixelsPerInchY() const = 0;  // vertical resolution
  // Selects the report font ("Courier New", or the system's monospace face) at a cell
  // height in pixels.
  virtual void SetFontHeight(int pixels) = 0;
  virtual int TextWidth(const std::string& text) = 0;
  virtual void TextOut(int x, int y, const std::string& text) = 0;
  virtual void NewPage() = 0;
  virtual void EndDoc() = 0;
  virtual bool Printing() const = 0;
  virtual void Abort() = 0;
};

// Makes the device for a printer name (the named printer, else the default printer).
using PrinterFactory = std::function<std::unique_ptr<PrinterDevice>(const std::string& name)>;
void SetPrinterFactory(PrinterFactory factory);
const PrinterFactory& GetPrinterFactory();

// The print queue whose printer-list name equals name exactly; empty for the default
// printer (no such name, or any failure while looking).
std::string ChoosePrinterQueue(const std::string& name);

// The characters a printed report line must hold.
constexpr int kReportWidth = 132;
// A page holds its header (a line and an empty line) and at least one report line; a
// smaller page would break before every line for ever.
constexpr int kMinLinesPerPage = 3;
// Rounded a * b / c, as the platform's MulDiv.
int MulDiv(int a, int b, int c);

class ReportOutput {
 public:
  ReportOutput();
  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  void SetReportDate(std::string date) { reportDate_ = std::move(date); }
  // The time printed in each page header; the local time of day unless a test sets one.
  void SetClock(std::function<std::string()> clock) { clock_ = std::move(clock); }

  // Both raise EAbort when the output cannot be started, and EAbort when a page cannot
  // hold its header and one line.
  void OpenFile(const std::string& path, int linesPerPage);
  void OpenPrinter(std::unique_ptr<PrinterDevice> device, bool portrait, int linesPerPage);
  bool FileOpen() const { return file_ != nullptr; }
  bool PrinterOpen() const { return printer_ != nullptr && printer_->Printing(); }

  // Starts a new page when n more lines would run into the bottom margin.
  void CheckPageBreak(int lines);
  void PrintLine(const std::string& text);
  void WriteFileLine(const std::string& text, bool emptyLineAfter = false);
  // The line on whichever output is open.
  void WriteLine(const std::string& text);
  // Hands what was written so far to the file system; raises EAbort when it cannot.
  void Flush();
  // Ends the document or closes the file; raises EAbort when the file cannot be finished.
  void Close();

  int PageNumber() const { return pageNumber_; }
  int LinePosition() const { return linePosition_; }
  int LineHeight() const { return lineHeight_; }
  int PageBottom() const { return pageBottom_; }
  int LeftMargin() const { return leftMargin_; }
  int FontHeight() const { return fontHeight_; }

 private:
  void PrintPageHeader();
  void PutFileLine(const std::string& text);
  void FitFont(bool portrait);

  std::string reportDate_;
  std::function<std::string()> clock_;
  std::string fileName_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<PrinterDevice> printer_;
  int pageNumber_ = 1;
  int linePosition_ = 0;
  int lineHeight_ = 1;
  int pageBottom_ = 0;
  int leftMargin_ = 0;
  int fontHeight_ = 0;
};

}  // namespace mergolt
