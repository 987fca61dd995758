// Modal message boxes. The programs' logic asks through these calls; what the user sees
// depends on the installed UI backend (Qt windows, the terminal, or a test script).
#pragma once

#include <string>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
};
using TMsgDlgButtons = unsigned;

enum TModalResult : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
};

// Shows a modal box of the given kind and buttons; returns the modal result of the button
// chosen. Closing the box without a button gives mrCancel (or mrNo when there is no Cancel).
int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons,
               int helpContext = 0);

// An information box with an OK button and the application's title as caption.
void ShowMessage(const std::string& message);
