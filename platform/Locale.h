// The locale facts the programs read: short date format and order, date and decimal
// separators. Taken from the process locale; tests install their own.
#pragma once

#include <string>

namespace platform {

struct LocaleFacts {
  std::string shortDateFormat = "M/d/yyyy";  // the class library's ShortDateFormat form
  char dateSeparator = '/';
  char decimalSeparator = '.';
  char thousandSeparator = ',';
};

const LocaleFacts& GetLocaleFacts();
void SetLocaleFacts(const LocaleFacts& facts);
// Reads the facts from the process locale again (after setlocale, or to undo SetLocaleFacts).
void ResetLocaleFacts();

}  // namespace platform
