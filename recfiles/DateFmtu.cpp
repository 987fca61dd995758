#include "recfiles/DateFmtu.h"

#include <cctype>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "platform/Locale.h"
#include "recfiles/FileDate.h"
#include "recfiles/Globvaru.h"

namespace {

constexpr const char* kDefaultDisplay = "01/01/81";

bool AllDigits(const std::string& s) {
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void Complain(bool quiet, const std::string& message) {
  if (!quiet) MessageDlg(message, mtError, mbOK);
}

}  // namespace

void FileDateToDisplayDate(const std::string& fileDate, bool quiet, std::string& display) {
  display = kDefaultDisplay;
  const std::string text = Trim(fileDate);
  const std::string tail = ")  Can't convert to MV display date. Date 01/01/81 will be used. ";
  if (text.size() != 6) {
    Complain(quiet, "Invalid MV file date length - Must be 6 integers. (" + fileDate + tail +
                        HelpLine);
    return;
  }
  // A sign passes an integer conversion but is no part of a file date.
  if (!AllDigits(text)) {
    Complain(quiet, "Invalid MV file date - must be 6 integers. (" + fileDate + tail + HelpLine);
    return;
  }
  // Six digits always give a year, and day and month are shown as stored, so no date that
  // passed the checks above falls back: a report keeps the date it was given.
  const std::string year = std::to_string(*filedate::YearOf(text));
  display = filedate::Ordered(filedate::DateOrderOf(platform::GetLocaleFacts().shortDateFormat),
                              text.substr(4, 2), text.substr(2, 2), year, '/');
}
