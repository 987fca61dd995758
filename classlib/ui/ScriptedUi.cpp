/*
 * Stands in for a user in tests. Each form gets a ScriptedPeer that records its showing, and both
 * a modal run and the message loop hand the waiting form to Drive, which takes the queued steps in
 * order. Message boxes are logged and answered from their own queue, so answers and form steps are
 * consumed independently of each other.
 */
#include "classlib/ui/ScriptedUi.h"

#include "classlib/ui/Forms.h"

namespace ui {
namespace {

class ScriptedPeer : public FormPeer {
 public:
  ScriptedPeer(ScriptedBackend& backend, TForm& form) : backend_(backend), form_(form) {}
  void Show() override { backend_.RecordShow(form_); }
  void Hide() override {}
  void RunModal() override { backend_.Drive(form_, false); }
  void Changed(TControl*) override {}
  void Focus(TControl&) override {}

 private:
  ScriptedBackend& backend_;
  TForm& form_;
};

// Returns the first TEdit in Controls() order, whether reachable or not; TypeAndClick steps write
// into it.
TEdit* FirstEdit(const TForm& form) {
  for (const auto& control : form.Controls())
    if (auto* edit = dynamic_cast<TEdit*>(control.get())) return edit;
  return nullptr;
}

}  // namespace

int ScriptedBackend::ShowMessageBox(const MessageBoxRequest& request) {
  boxes_.push_back(request);
  events_.push_back("box:" + request.text);
  // An empty answer queue dismisses the box, so for example mbYes | mbNo gives mrNo.
  if (answers_.empty()) return DismissResult(request.buttons);
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

std::unique_ptr<FormPeer> ScriptedBackend::CreatePeer(TForm& form) {
  return std::make_unique<ScriptedPeer>(*this, form);
}

void ScriptedBackend::RecordShow(const TForm& form) {
  ShownForm shown{form.Name(), form.Caption(), {}, form.Modal(), {}};
  for (const auto& control : form.Controls()) {
    if (dynamic_cast<const TLabel*>(control.get())) shown.labels.push_back(control->Caption());
    if (dynamic_cast<const TEdit*>(control.get())) shown.edits.push_back(control->Caption());
  }
  forms_.push_back(std::move(shown));
  events_.push_back("form:" + form.Name());
}

void ScriptedBackend::RunMessageLoop(TApplication& application) {
  Drive(*application.MainForm(), true);
}

// Every waiting form shares one step queue. A modal form opened by a click takes the next steps
// before the outer form gets its turn again.
void ScriptedBackend::Drive(TForm& form, bool messageLoop) {
  while (StillWaiting(form, messageLoop)) {
    if (steps_.empty()) {
      form.Close();
      continue;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    // Edit texts are written before the button is looked up, so a step that then finds no button
    // still leaves those texts set.
    TEdit* edit = FirstEdit(form);
    if (step.setsEdit && edit) edit->SetText(step.edit);
    bool filled = true;
    for (const auto& [name, text] : step.fills) {
      auto* named = dynamic_cast<TEdit*>(form.FindControl(name));
      if (named) named->SetText(text);
      filled = filled && named;
    }
    TButton* button = form.FindButton(step.button);
    if (!button || (step.setsEdit && !edit) || !filled) {
      events_.push_back("script: no control for " + step.button + " on " + form.Name());
      form.Close();
      continue;
    }
    Application().RunHandler([&] { button->Click(); });
  }
}

ScopedScriptedUi::ScopedScriptedUi() {
  auto backend = std::make_unique<ScriptedBackend>();
  backend_ = backend.get();
  previous_ = Install(std::move(backend));
}

ScopedScriptedUi::~ScopedScriptedUi() { Install(std::move(previous_)); }

}  // namespace ui
