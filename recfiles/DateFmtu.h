// The product's six-digit file date turned into a display date for reports.
#pragma once

#include <string>

// display := the date as DD/MM/YYYY, MM/DD/YYYY or YYYY/MM/DD after the order of the system
// short date format, day and month as stored. A text that is not six digits gives "01/01/81"
// and, unless quiet, an error box saying why. Never raises.
void FileDateToDisplayDate(const std::string& fileDate, bool quiet, std::string& display);
