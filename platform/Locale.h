// The locale facts the programs read: short date format and order, date and decimal
// separators. Taken from the user's locale as the environment names it (LANG, LC_TIME,
// LC_NUMERIC), without switching the process's own C locale; tests install their own.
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
// Turns a strftime date format ("%m/%d/%Y", "%d.%m.%y", "%-d/%-m/%y") into the class
// library's short date format in f, and its first punctuation character into f's date
// separator.
void ReadDateFormat(const char* strftimeFormat, LocaleFacts& f);
void SetLocaleFacts(const LocaleFacts& facts);
// Reads the facts from the environment's locale again (to undo SetLocaleFacts).
void ResetLocaleFacts();

}  // namespace platform
