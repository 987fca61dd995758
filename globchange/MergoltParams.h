// The parameter string that the product hands to Mergolt: one fixed-column text.
#pragma once

#include <string>

namespace mergolt {

// Columns are 1-based; a column range past the end of the text reads as what is there.
std::string Columns(const std::string& text, size_t first, size_t count);

struct ParameterString {
  std::string text;            // with every 0x84 already a blank
  std::string fileDate;        // columns 1-6: report date YYMMDD (also the Glac entry date)
  std::string fileCode;        // columns 13-14: in the work-list and Glac file names
  bool printerOutput = false;  // columns 17-19 "255"
  std::string printerName;     // trimmed columns 52-135 (printer output)
  std::string outputFileName;  // trimmed columns 94-135 (file output)
  bool portrait = false;       // column 136 "R"
  int linesPerPage = 0;        // trimmed columns 137-139
  std::string workListStem;    // trimmed columns 140-145
  std::string commFileName;    // trimmed columns 148-159
};

// Splits the parameter string. Raises EAbort "Unable to parse input command line." when the
// lines per page are not a whole number, or too few for a page header and one line.
ParameterString ParseParameterString(std::string text);

}  // namespace mergolt
