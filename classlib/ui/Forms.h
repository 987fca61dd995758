// Forms and the application object, as the programs use them: a form with a caption, labels,
// buttons (captions with "&" mnemonics), edit boxes, a modal result and click handlers; the
// application with its main form, message loop, idle hook, process-messages and terminate.
//
// These are models only. What a person sees is the installed UI backend's business
// (ui/UiBackend.h): Qt windows, a numbered choice on the terminal, or a test script. A form
// gets its backend peer when it is first shown; every property change after that is passed to
// the peer at once, so a label set by a worker shows on the next ProcessMessages.
//
// Texts are ANSI bytes, as everywhere in the system.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/Component.h"
#include "classlib/Dialogs.h"

namespace ui {
class FormPeer;
}

class TForm;
class TPanel;

// A caption as shown without its mnemonic marks ("&Run" -> "Run", "&&" -> "&").
std::string StripMnemonic(const std::string& caption);

enum TColor : unsigned { clDefault = 0xFF000000u, clBlack = 0x000000u, clRed = 0x0000FFu };  // BGR
enum TFormBorderStyle { bsSizeable, bsDialog };
enum TPosition { poDesigned, poScreenCenter };
enum TEditCharCase { ecNormal, ecUpperCase };
enum TAlignment { taLeftJustify, taCenter };

class TControl {
 public:
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  const std::string& Name() const { return name_; }
  TForm& Owner() const { return *owner_; }

  // Geometry in the form's design pixels (the form's PixelsPerInch).
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int TabOrder = 0;
  void SetBounds(int left, int top, int width, int height);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);

  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);

  // The panel the control sits in; nullptr for the form itself. Bounds are within it.
  TPanel* Parent() const { return parent_; }
  // Raises Exception for a panel of another form, or one that would sit inside itself.
  void SetParent(TPanel* panel);
  // Visible and enabled, and so is every panel it sits in: a user can see and use it.
  bool Reachable() const;

  // Moves the keyboard focus to this control (when its form is showing).
  void SetFocus();

 protected:
  TControl(TForm& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
  void Changed();

 private:
  TForm* owner_;
  std::string name_;
  std::string caption_;
  TPanel* parent_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
};

// A raised area that holds other controls (SetParent) and shows its caption, if any, in its
// middle. Hiding or disabling it hides or disables what it holds.
class TPanel : public TControl {
 public:
  TPanel(TForm& owner, std::string name) : TControl(owner, std::move(name)) {}
};

class TLabel : public TControl {
 public:
  TLabel(TForm& owner, std::string name) : TControl(owner, std::move(name)) {}
  bool WordWrap = false;
  bool FontBold = false;
  TColor FontColor = clDefault;
  TAlignment Alignment = taLeftJustify;
  // The control the label names (its mnemonic focuses it; the terminal prompts with it).
  TControl* FocusControl = nullptr;
};

class TButton : public TControl {
 public:
  TButton(TForm& owner, std::string name) : TControl(owner, std::move(name)) {}
  // Clicking a button of a modal form sets the form's ModalResult to the button's, then runs
  // OnClick (which may set it back to mrNone to keep the form open, or set another); a
  // result other than mrNone ends the modal loop.
  int ModalResult = mrNone;
  bool Default = false;  // Enter clicks it
  bool Cancel = false;   // Escape clicks it
  std::function<void()> OnClick;

  // What a user's click does: OnClick, then the modal result.
  void Click();
};

class TEdit : public TControl {
 public:
  TEdit(TForm& owner, std::string name) : TControl(owner, std::move(name)) {}
  int MaxLength = 0;  // 0 = no limit
  TEditCharCase CharCase = ecNormal;
  // Not 0: the text is secret and shown as this character (never printed or echoed).
  char PasswordChar = 0;

  const std::string& Text() const { return Caption(); }
  // Applies CharCase and MaxLength, as typing would.
  void SetText(const std::string& text);
};

class TForm {
 public:
  explicit TForm(std::string name);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  const std::string& Name() const { return name_; }

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  int ClientWidth = 400, ClientHeight = 300;
  int PixelsPerInch = 96;
  TFormBorderStyle BorderStyle = bsSizeable;
  TPosition Position = poDesigned;
  std::string FontName = "MS Sans Serif";
  int FontHeight = -11;  // negative: character height in design pixels

  // Controls in creation order; the form owns them.
  TLabel* AddLabel(const std::string& name);
  TButton* AddButton(const std::string& name);
  TEdit* AddEdit(const std::string& name);
  TPanel* AddPanel(const std::string& name);
  const std::vector<std::unique_ptr<TControl>>& Controls() const { return controls_; }
  TControl* FindControl(const std::string& name) const;
  // The button whose caption (with or without its "&") or name is given; nullptr when none.
  TButton* FindButton(const std::string& captionOrName) const;

  TControl* ActiveControl = nullptr;  // gets the focus when the form is shown

  // Called just before the form becomes visible.
  std::function<void()> OnShow;

  bool Visible() const { return visible_; }
  void Show();
  void Hide();
  // Shows the form modally; returns when ModalResult is set (a button with a modal result, a
  // Close, or the application terminating, which gives mrCancel) and hides it again.
  int ShowModal();
  bool Modal() const { return modal_; }
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int result) { modalResult_ = result; }
  // A modal form ends its modal loop with mrCancel; the main form ends the application; any
  // other form is hidden. This is also what closing the window does.
  void Close();

  // For backends: the peer, created on first show.
  ui::FormPeer* Peer() const { return peer_.get(); }
  // Frees the peer (a hidden form's window); the next show makes a new one.
  void ReleasePeer();
  void ControlChanged(TControl& control);
  void FocusControl(TControl& control);

 private:
  template <class T>
  T* Add(const std::string& name);
  void EnsurePeer();

  std::string name_;
  std::string caption_;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::unique_ptr<ui::FormPeer> peer_;
  bool visible_ = false;
  bool modal_ = false;
  int modalResult_ = mrNone;
};

// The application is a component: what it owns (the units' process-wide components) it frees
// when the process ends, if their units have not freed them before.
class TApplication : public TComponent {
 public:
  TApplication() : TComponent(nullptr) {}

  std::string Title;

  // Runs the start-up chain that units hooked into InitProc (each saves the previous one and
  // calls it first). The backend is installed before this (ui::InstallBackendForEnvironment
  // in QtUi.h).
  void Initialize() {
    if (InitProc) InitProc();
  }
  std::function<void()> InitProc;

  // The first form created becomes the main form. The application owns its forms.
  template <class F, class... Args>
  F* CreateForm(Args&&... args) {
    auto form = std::make_unique<F>(std::forward<Args>(args)...);
    F* raw = form.get();
    AddForm(std::move(form));
    return raw;
  }
  void AddForm(std::unique_ptr<TForm> form);
  TForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until the main form is closed or Terminate
  // is called. Returns at once when Terminate was called before. The forms' windows are
  // freed on the way out (the forms stay), and the backend is told the loop has ended (the
  // Qt backend takes Qt down then; what is shown afterwards goes to the terminal).
  void Run();
  // Asks the message loop to end; the program ends when control returns to the loop.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Lets the backend handle pending events (repaints a changed label, for instance).
  void ProcessMessages();

  // Runs an event handler (a click, the idle hook, a timer) as the message loop does: an
  // exception that escapes it goes to HandleException, and the loop goes on. Backends
  // dispatch every user action through this.
  void RunHandler(const std::function<void()>& handler);
  // Call only inside a catch block: shows the exception being handled in an error box, as
  // the message loop shows one that escapes a handler; an EAbort is dropped silently.
  void HandleException();

  // Timers without a window: proc runs from the message loop (and from ProcessMessages)
  // once intervalMs have passed by the tick count, and again every intervalMs until the
  // timer is killed. Ids are never 0; killing an unknown id does nothing.
  uint32_t SetTimer(uint32_t intervalMs, std::function<void()> proc);
  void KillTimer(uint32_t id);
  bool TimerActive(uint32_t id) const;
  // Runs the procedures of the timers that are due; the backends' loops call it.
  void DispatchTimers();
  // Milliseconds until the next timer is due (0 when one is due), -1 without timers.
  int64_t NextTimerDue() const;

  // Called each time the message loop runs out of events; done starts true, and a handler
  // that sets it false is called again at once. Install and clear it at will.
  std::function<void(bool& done)> OnIdle;
  // For backends: runs OnIdle once; returns the handler's done (true when there is none).
  bool DoIdle();

  // Frees the forms (the main form last) and clears the state; for tests that run a
  // program body more than once in one process.
  void Reset();

 private:
  struct Timer {
    uint32_t id;
    uint32_t interval;
    uint32_t start;  // tick count the interval runs from
    std::function<void()> proc;
  };

  std::vector<std::unique_ptr<TForm>> forms_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
  std::vector<Timer> timers_;
  uint32_t lastTimerId_ = 0;
};

// The one application object of the process.
TApplication& Application();

// The mouse cursor shapes the system shows over its windows.
enum TCursor : int { crDefault = 0, crHourGlass = -11, crSQLWait = -17 };

// The screen: the cursor shown over every window of the application.
class TScreen {
 public:
  int Cursor() const { return cursor_; }
  // The backend shows the new shape at once.
  void SetCursor(int cursor);

 private:
  int cursor_ = crDefault;
};

TScreen& Screen();
