/*
 * Forms own their controls and pass each control change and focus request to a peer window made by
 * the current UI backend, which exists only from the first Show until ReleasePeer. The one
 * TApplication keeps the forms, treats the first one added as the main form, hands the run to the
 * backend's message loop and afterwards releases every peer. Timer procedures and the idle handler
 * run through RunHandler, which turns escaping exceptions into error dialogs except for EAbort.
 * Timers are polled: ProcessMessages dispatches the due ones and NextTimerDue gives the wait until
 * the next.
 */
#include "classlib/ui/Forms.h"

#include <algorithm>

#include "classlib/SysUtils.h"
#include "classlib/ui/UiBackend.h"
#include "platform/TickCount.h"

// "&File" gives "File" and "&&" gives "&"; a '&' at the very end has nothing to mark and is kept.
std::string StripMnemonic(const std::string& caption) {
  std::string plain;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;  // "&&" stands for one "&"
    plain += caption[i];
  }
  return plain;
}

// ---- controls ----

void TControl::SetBounds(int left, int top, int width, int height) {
  Left = left;
  Top = top;
  Width = width;
  Height = height;
  Changed();
}

void TControl::SetCaption(const std::string& caption) {
  caption_ = caption;
  Changed();
}

void TControl::SetVisible(bool visible) {
  visible_ = visible;
  Changed();
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  Changed();
}

// Walks up from the new panel; meeting this control means the panel lies inside it, which would
// make a cycle of parents.
void TControl::SetParent(TPanel* panel) {
  if (panel && &panel->Owner() != owner_)
    throw Exception("The control " + name_ + " cannot sit in a panel of another form.");
  for (const TControl* p = panel; p; p = p->Parent())
    if (p == this) throw Exception("The control " + name_ + " cannot sit inside itself.");
  parent_ = panel;
  Changed();
}

// A control can be reached only when it and every panel it sits in are visible and enabled.
bool TControl::Reachable() const {
  for (const TControl* c = this; c; c = c->Parent())
    if (!c->Visible() || !c->Enabled()) return false;
  return true;
}

void TControl::SetFocus() { owner_->FocusControl(*this); }

void TControl::Changed() { owner_->ControlChanged(*this); }

void TButton::Click() {
  if (!Enabled()) return;
  // The modal result is set before OnClick runs, so the handler still sees the form as modal and
  // may change the result.
  if (Owner().Modal()) Owner().SetModalResult(ModalResult);
  if (OnClick) OnClick();
}

void TEdit::SetText(const std::string& text) {
  // Upper-casing is ASCII only and comes before the cut, which counts bytes.
  std::string value = CharCase == ecUpperCase ? UpperCase(text) : text;
  if (MaxLength > 0 && value.size() > static_cast<size_t>(MaxLength)) value.resize(MaxLength);
  SetCaption(value);
}

// ---- form ----

TForm::TForm(std::string name) : name_(std::move(name)) {}

TForm::~TForm() = default;

void TForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (peer_) peer_->Changed(nullptr);
}

template <class T>
T* TForm::Add(const std::string& name) {
  // The form owns the control; the returned pointer stays valid as long as the form, since the
  // vector holds pointers and its growth does not move the controls. TabOrder follows the order of
  // creation.
  auto control = std::make_unique<T>(*this, name);
  T* raw = control.get();
  raw->TabOrder = static_cast<int>(controls_.size());
  controls_.push_back(std::move(control));
  return raw;
}

TLabel* TForm::AddLabel(const std::string& name) { return Add<TLabel>(name); }
TButton* TForm::AddButton(const std::string& name) { return Add<TButton>(name); }
TEdit* TForm::AddEdit(const std::string& name) { return Add<TEdit>(name); }
TPanel* TForm::AddPanel(const std::string& name) { return Add<TPanel>(name); }

TControl* TForm::FindControl(const std::string& name) const {
  for (const auto& control : controls_)
    if (SameText(control->Name(), name)) return control.get();
  return nullptr;
}

// Matches the caption exactly, the caption without its mnemonic in any case, or the name in any
// case, so a button captioned "&OK" is found by "ok"; the first match in creation order wins.
TButton* TForm::FindButton(const std::string& captionOrName) const {
  for (const auto& control : controls_) {
    auto* button = dynamic_cast<TButton*>(control.get());
    if (button && (button->Caption() == captionOrName ||
                   SameText(StripMnemonic(button->Caption()), captionOrName) ||
                   SameText(button->Name(), captionOrName)))
      return button;
  }
  return nullptr;
}

void TForm::EnsurePeer() {
  if (!peer_) peer_ = ui::Current().CreatePeer(*this);
}

// A visible form returns at once, so OnShow runs only when the form actually appears, and before
// its peer is created.
void TForm::Show() {
  if (visible_) return;
  if (OnShow) OnShow();
  EnsurePeer();
  visible_ = true;
  peer_->Show();
  if (ActiveControl) peer_->Focus(*ActiveControl);
}

void TForm::ReleasePeer() {
  // Hides first, so the peer is told to hide before it is destroyed.
  Hide();
  peer_.reset();
}

void TForm::Hide() {
  if (!visible_) return;
  visible_ = false;
  if (peer_) peer_->Hide();
}

// modal_ is set before Show, so a button clicked during OnShow already sets the result and the
// loop is skipped; a terminated application gets mrCancel without a loop.
int TForm::ShowModal() {
  modalResult_ = mrNone;
  modal_ = true;
  Show();
  if (Application().Terminated()) modalResult_ = mrCancel;
  if (modalResult_ == mrNone) peer_->RunModal();
  if (modalResult_ == mrNone) modalResult_ = mrCancel;  // the application terminated
  modal_ = false;
  Hide();
  return modalResult_;
}

// Closing a modal form only records mrCancel, and ShowModal hides it once its loop returns;
// closing the main form ends the application.
void TForm::Close() {
  if (modal_) {
    modalResult_ = mrCancel;
    return;
  }
  Hide();
  if (Application().MainForm() == this) Application().Terminate();
}

void TForm::ControlChanged(TControl& control) {
  if (peer_) peer_->Changed(&control);
}

// Without a peer or while hidden nothing happens; Show gives the focus to ActiveControl itself.
void TForm::FocusControl(TControl& control) {
  if (peer_ && visible_) peer_->Focus(control);
}

// ---- application ----

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  if (!mainForm_) mainForm_ = form.get();
  forms_.push_back(std::move(form));
}

void TApplication::Run() {
  // Does nothing after Terminate or without a main form; the loop runs only if, after Show, the
  // main form is visible and the application not terminated.
  if (terminated_ || !mainForm_) return;
  mainForm_->Show();
  if (!terminated_ && mainForm_->Visible()) ui::Current().RunMessageLoop(*this);
  // The program ends after this: windows go now, while the backend is whole.
  for (auto& form : forms_) form->ReleasePeer();
  ui::Current().MessageLoopEnded();
}

void TApplication::Terminate() {
  // Repeated calls ask the backend to quit only once.
  if (terminated_) return;
  terminated_ = true;
  ui::Current().Quit();
}

void TApplication::ProcessMessages() {
  // Timers are polled here, so they fire only as often as messages are processed.
  ui::Current().ProcessMessages();
  DispatchTimers();
}

// Exceptions not derived from std::exception pass through; HandleException rethrows the current
// one to sort it by type.
void TApplication::RunHandler(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception&) {
    HandleException();
  }
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const EAbort&) {
    // Silent by design: its message, if any, was shown where it arose.
  } catch (const Exception& e) {
    MessageDlg(e.Message(), mtError, mbOK);
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
  }
}

uint32_t TApplication::SetTimer(uint32_t intervalMs, std::function<void()> proc) {
  // Ids wrap past 0, so 0 never names a timer.
  if (++lastTimerId_ == 0) ++lastTimerId_;
  timers_.push_back({lastTimerId_, intervalMs, platform::GetTickCount(), std::move(proc)});
  ui::Current().TimersChanged();
  return lastTimerId_;
}

void TApplication::KillTimer(uint32_t id) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  if (it == timers_.end()) return;
  timers_.erase(it);
  ui::Current().TimersChanged();
}

bool TApplication::TimerActive(uint32_t id) const {
  return std::any_of(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
}

void TApplication::DispatchTimers() {
  // A procedure may set or kill timers: each due one is looked up again by its id.
  std::vector<uint32_t> due;
  const uint32_t now = platform::GetTickCount();
  for (const Timer& t : timers_)
    if (now - t.start >= t.interval) due.push_back(t.id);
  for (uint32_t id : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
    if (it == timers_.end()) continue;
    // The period restarts from now, so missed periods are not caught up; the procedure is copied
    // so that killing the timer inside it does not destroy the running function.
    it->start = now;
    auto proc = it->proc;
    RunHandler(proc);
  }
  if (!due.empty()) ui::Current().TimersChanged();
}

int64_t TApplication::NextTimerDue() const {
  // -1 when there are no timers, 0 when one is already due, otherwise the milliseconds to the
  // earliest.
  if (timers_.empty()) return -1;
  const uint32_t now = platform::GetTickCount();
  int64_t next = INT64_MAX;
  for (const Timer& t : timers_) {
    const uint32_t elapsed = now - t.start;
    next = std::min<int64_t>(next, elapsed >= t.interval ? 0 : t.interval - elapsed);
  }
  return next;
}

bool TApplication::DoIdle() {
  // With no handler the idle work counts as done; a handler that raises is reported, and done
  // keeps the value it had when it raised.
  if (!OnIdle) return true;
  bool done = true;
  auto handler = OnIdle;  // the handler may replace or clear OnIdle
  RunHandler([&] { handler(done); });
  return done;
}

void TApplication::Reset() {
  OnIdle = nullptr;
  // Secondary forms first: the main form may refer to them as it goes.
  while (!forms_.empty()) forms_.pop_back();
  mainForm_ = nullptr;
  terminated_ = false;
  Title.clear();
}

TApplication& Application() {
  static TApplication application;
  return application;
}

void TScreen::SetCursor(int cursor) {
  // Setting the same cursor again sends nothing to the backend.
  if (cursor == cursor_) return;
  cursor_ = cursor;
  ui::Current().CursorChanged(cursor);
}

TScreen& Screen() {
  static TScreen screen;
  return screen;
}
