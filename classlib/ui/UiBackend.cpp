/*
 * Keeps the single installed backend, which starts as a terminal one, and holds helpers the
 * backends share. MessageDlg and ShowMessage route every box through whichever backend is current.
 */
#include "classlib/ui/UiBackend.h"

#include "classlib/ui/Forms.h"
#include "classlib/ui/TerminalUi.h"

namespace ui {
namespace {
std::unique_ptr<Backend>& Slot() {
  // The backend is a function-local static, so the terminal backend is created on first use.
  static std::unique_ptr<Backend> backend = std::make_unique<TerminalBackend>();
  return backend;
}
}  // namespace

Backend& Current() { return *Slot(); }

std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend) {
  std::unique_ptr<Backend> previous = std::move(Slot());
  Slot() = std::move(backend);
  return previous;
}

bool StillWaiting(TForm& form, bool messageLoop) {
  TApplication& application = Application();
  if (messageLoop)
    while (!application.Terminated() && !application.DoIdle()) {
    }
  if (application.Terminated()) return false;
  return messageLoop ? form.Visible() : form.ModalResult() == mrNone;
}

const char* KindName(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return "Message";
  }
}

int DismissResult(TMsgDlgButtons buttons) {
  // Cancel wins over No, and No over OK: mbYes | mbNo | mbCancel gives mrCancel, and a box with
  // none of the three also gives mrCancel.
  if (buttons & mbCancel) return mrCancel;
  if (buttons & mbNo) return mrNo;
  if (buttons & mbOK) return mrOk;
  return mrCancel;
}

}  // namespace ui

int MessageDlg(const std::string& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  return ui::Current().ShowMessageBox({type, message, buttons});
}

void ShowMessage(const std::string& message) { MessageDlg(message, mtCustom, mbOK); }
