// The list of the workstation's printers, built once for the printer choice of the reports.
#pragma once

#include <memory>

#include "classlib/Classes.h"

// nullptr until BuildPrinterList first runs; then the printer names, kept to program end.
extern std::unique_ptr<TStringList> PrinterNames;

// Fills PrinterNames on the first call; later calls do nothing. With no printer installed
// the user is told once, and the list stays empty.
void BuildPrinterList();
