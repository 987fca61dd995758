#include "globchange/MergoltPrinter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>


#include "platform/CodePages.h"

namespace mergolt {
namespace {

// Fonts and printers need a GUI application; a run in the terminal has none, so one is made
// on the offscreen platform the first time a printer is wanted. The terminal is also where
// a program goes whose DISPLAY names a display that cannot be reached, and Qt ends the
// process when its platform cannot connect, so a display is never asked for here.
void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "Mergolt";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// "Courier New" when the system has it, else the system's own fixed-pitch face.
QFont ReportFont() {
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  if (QFontInfo(font).family() != QStringLiteral("Courier New"))
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

// Report text is drawn in the OEM character set, as the report font asks for.
QString ReportText(const std::string& text) {
  return QString::fromStdString(platform::AnsiToUtf8(platform::OemToAnsi(text)));
}

class QtPrinterDevice : public PrinterDevice {
 public:
  explicit QtPrinterDevice(const QString& printerName, const QString& pdfPath = {})
      : printer_(QPrinter::HighResolution) {
    if (!pdfPath.isEmpty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(pdfPath);
    } else if (!printerName.isEmpty()) {
      printer_.setPrinterName(printerName);
    }
  }
  ~QtPrinterDevice() override {
    if (painter_.isActive()) painter_.end();
  }

  bool BeginDoc(bool portrait) override {
    printer_.setPageOrientation(portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    if (!painter_.begin(&printer_)) return false;
    font_ = ReportFont();
    painter_.setFont(font_);
    return true;
  }
  int PageHeight() const override { return printer_.height(); }
  int PageWidth() const override { return printer_.width(); }
  int PixelsPerInchY() const override { return printer_.logicalDpiY(); }
  void SetFontHeight(int pixels) override {
    font_.setPixelSize(pixels < 1 ? 1 : pixels);
    painter_.setFont(font_);
  }
  int TextWidth(const std::string& text) override {
    return painter_.fontMetrics().horizontalAdvance(ReportText(text));
  }
  // Positions name the top of the line, as on the platform's canvas.
  void TextOut(int x, int y, const std::string& text) override {
    painter_.drawText(QPoint(x, y + painter_.fontMetrics().ascent()), ReportText(text));
  }
  void NewPage() override { printer_.newPage(); }
  void EndDoc() override {
    if (painter_.isActive()) painter_.end();
  }
  bool Printing() const override { return painter_.isActive(); }
  void Abort() override {
    printer_.abort();
    if (painter_.isActive()) painter_.end();
  }

 private:
  QPrinter printer_;
  QPainter painter_;
  QFont font_;
};

}  // namespace

std::unique_ptr<PrinterDevice> MakeQtPrinter(const std::string& name) {
  EnsureGuiApplication();
  std::string queue = ChoosePrinterQueue(name);
  QString chosen = queue.empty() ? QPrinterInfo::defaultPrinterName()
                                 : QString::fromStdString(platform::AnsiToUtf8(queue));
  return std::make_unique<QtPrinterDevice>(chosen);
}

std::unique_ptr<PrinterDevice> MakePdfPrinter(const std::string& pdfPath) {
  EnsureGuiApplication();
  return std::make_unique<QtPrinterDevice>(QString(), QString::fromStdString(pdfPath));
}

void InstallQtPrinter() { SetPrinterFactory(MakeQtPrinter); }

}  // namespace mergolt
