/*
 * Splits the product's fixed-column parameter string into named fields by 1-based column ranges,
 * after blanking every 0x84 byte, and fails the whole parse when the lines-per-page field is
 * unusable.
 */
#include "globchange/MergoltParams.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "globchange/MergoltReport.h"

namespace mergolt {
namespace {

constexpr char kOemQuote = '\x84';
const char* const kParseFailure = "Unable to parse input command line.";

int LinesPerPage(const std::string& text) {
  int64_t lines = 0;
  try {
    lines = StrToInt(Trim(Columns(text, 137, 3)));
  } catch (const EConvertError&) {
    throw EAbort(kParseFailure);
  }
  // A number below kMinLinesPerPage fails just as a non-number does.
  if (lines < kMinLinesPerPage) throw EAbort(kParseFailure);
  return static_cast<int>(lines);
}

}  // namespace

std::string Columns(const std::string& text, size_t first, size_t count) {
  // Column 0 or past the end gives an empty text; substr clips the count, so a 140-character text
  // gives one character for Columns(text, 140, 6).
  if (first == 0 || first > text.size()) return {};
  return text.substr(first - 1, count);
}

ParameterString ParseParameterString(std::string text) {
  std::replace(text.begin(), text.end(), kOemQuote, ' ');
  ParameterString p;
  p.fileDate = Columns(text, 1, 6);
  p.linesPerPage = LinesPerPage(text);
  p.fileCode = Columns(text, 13, 2);
  p.printerOutput = Columns(text, 17, 3) == "255";
  // Only one of printerName and outputFileName is ever filled; the other stays empty.
  if (p.printerOutput)
    p.printerName = Trim(Columns(text, 52, 84));
  else
    p.outputFileName = Trim(Columns(text, 94, 42));
  p.portrait = Columns(text, 136, 1) == "R";
  p.workListStem = Trim(Columns(text, 140, 6));
  p.commFileName = Trim(Columns(text, 148, 12));
  p.text = std::move(text);
  return p;
}

}  // namespace mergolt
