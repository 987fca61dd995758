// The report's printer on Qt Print Support. Kept apart from the rest of the program so that
// nothing else links Qt.
#pragma once

#include <memory>
#include <string>

#include "globchange/MergoltReport.h"

namespace mergolt {

// The printer whose list name (see PrinterListName) equals name, else the default printer,
// each with its driver's default settings.
std::unique_ptr<PrinterDevice> MakeQtPrinter(const std::string& name);
// The same device writing a PDF file instead of printing.
std::unique_ptr<PrinterDevice> MakePdfPrinter(const std::string& pdfPath);
// Makes MakeQtPrinter the report's printer factory.
void InstallQtPrinter();

}  // namespace mergolt
