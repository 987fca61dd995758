// The narrow interface between the programs and whatever shows them to a person.
#pragma once

#include <memory>
#include <string>

#include "classlib/Dialogs.h"

class TApplication;
class TControl;
class TForm;

namespace ui {

struct MessageBoxRequest {
  TMsgDlgType kind = mtInformation;
  std::string text;  // ANSI bytes; backends convert for display
  TMsgDlgButtons buttons = mbOK;
};

// What a backend keeps for one form: the form's window, its question on the terminal, or a
// test script's view of it. Created when the form is first shown, freed with the form.
class FormPeer {
 public:
  virtual ~FormPeer() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Runs a modal loop until the form's ModalResult is set or the application terminates.
  virtual void RunModal() = 0;
  // A property of the form (control == nullptr) or of one of its controls changed.
  virtual void Changed(TControl* control) = 0;
  virtual void Focus(TControl& control) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;

  virtual std::unique_ptr<FormPeer> CreatePeer(TForm& form) = 0;
  // Runs the application's message loop: the main form is already shown. Returns when the
  // application is terminated or the main form is no longer visible; calls the
  // application's DoIdle whenever it runs out of events.
  virtual void RunMessageLoop(TApplication& application) = 0;
  virtual void ProcessMessages() = 0;
  // The application was asked to terminate: wake whatever loop is waiting.
  virtual void Quit() = 0;
  // The application's message loop has ended and its windows are freed: the program is
  // about to end. A backend that must be taken down before exit does so here.
  virtual void MessageLoopEnded() {}
  // The application's timers changed: a backend whose loop waits on its own clock arms it
  // for TApplication::NextTimerDue. The others dispatch timers as they process messages.
  virtual void TimersChanged() {}
  // The screen cursor changed (Forms.h TCursor); a backend with windows shows the shape.
  virtual void CursorChanged(int /*cursor*/) {}
};

// The installed backend; the terminal backend until another is installed.
Backend& Current();
// Installs a backend and returns the previous one (tests restore it when they finish).
std::unique_ptr<Backend> Install(std::unique_ptr<Backend> backend);

// For backends whose loops drive a form themselves (terminal, scripts): runs the idle hook
// until it is done (message loop only) and tells whether the form still waits for its user,
// i.e. the application is not terminated and the main form is visible, or the modal form has
// no modal result yet.
bool StillWaiting(TForm& form, bool messageLoop);

// A box's kind as its title shows it ("Warning", "Error", "Information", "Confirm"); "Message"
// for a custom box, whose title is the application's.
const char* KindName(TMsgDlgType kind);

// The result a box gives when it is closed without choosing a button.
int DismissResult(TMsgDlgButtons buttons);

}  // namespace ui
