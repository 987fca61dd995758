// The narrow interface between the programs and whatever shows them to a person.
#pragma once

#include <memory>
#include <string>

#include "classlib/Dialogs.h"

namespace ui {

struct MessageBoxRequest {
  TMsgDlgType kind = mtInformation;
  std::string text;  // ANSI bytes; backends convert for display
  TMsgDlgButtons buttons = mbOK;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
};

// The installed backend; the terminal backend until another is installed.
Backend& Current();
// Installs a backend and returns the previous one (tests restore it when they finish).
std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend);

// The result a box gives when it is closed without choosing a button.
int DismissResult(TMsgDlgButtons buttons);

}  // namespace ui
