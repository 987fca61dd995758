// The printers installed on this machine, as the programs' printer list sees them: the
// print system's (CUPS) destinations. Tests install their own list.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The destination names in the print system's order ("name/instance" for an instance);
// empty when there is no print system or no printer.
std::vector<std::string> InstalledPrinters();

// Replaces the print system's list; an empty function restores it.
void SetPrinterSource(std::function<std::vector<std::string>()> source);

}  // namespace platform
