#include "recfiles/MVWCon.h"

#include "classlib/Dialogs.h"
#include "platform/Printers.h"

std::unique_ptr<TStringList> PrinterNames;

void BuildPrinterList() {
  if (PrinterNames) return;
  PrinterNames = std::make_unique<TStringList>();
  const std::vector<std::string> printers = platform::InstalledPrinters();
  if (printers.empty()) {
    ShowMessage(
        "You have no windows printers!\r\rYou must have at least one windows printer in order "
        "to print MAROVELL reports.");
    return;
  }
  // "Model on Port" is listed by its model name; a name that starts with " on " stays whole.
  for (const std::string& name : printers) {
    const size_t on = name.find(" on ");
    PrinterNames->Add(on == std::string::npos || on == 0 ? name : name.substr(0, on));
  }
}
