// The scripted backend for tests: records every box and answers from a script.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "classlib/ui/UiBackend.h"

namespace ui {

class ScriptedBackend : public Backend {
 public:
  int ShowMessageBox(const MessageBoxRequest& request) override;

  // Answers given to the next boxes, in order. When the script runs out, a box is dismissed
  // (see DismissResult), as a user closing it would.
  void Answer(int modalResult) { answers_.push_back(modalResult); }

  const std::vector<MessageBoxRequest>& boxes() const { return boxes_; }
  void ClearBoxes() { boxes_.clear(); }

  // Form steps, taken in order by whichever form waits for its user (the main form in the
  // message loop, or a modal form): set the first edit box's text (when given), then click
  // the button named by caption (with or without "&") or name. When the steps run out, the
  // waiting form is closed, as a user closing its window would.
  void Click(const std::string& button) { steps_.push_back({false, {}, button, {}}); }
  void TypeAndClick(const std::string& editText, const std::string& button) {
    steps_.push_back({true, editText, button, {}});
  }
  // Sets the edit boxes named (name, text), then clicks the button.
  void FillAndClick(std::vector<std::pair<std::string, std::string>> edits,
                    const std::string& button) {
    steps_.push_back({false, {}, button, std::move(edits)});
  }

  // Every showing of a form, in order: its name, caption and label captions at that moment.
  struct ShownForm {
    std::string name;
    std::string caption;
    std::vector<std::string> labels;
    bool modal = false;
    std::vector<std::string> edits;  // the edit boxes' texts, in creation order
  };
  const std::vector<ShownForm>& forms() const { return forms_; }
  // Boxes and form showings in one sequence: "box:" + text or "form:" + name.
  const std::vector<std::string>& events() const { return events_; }

  std::unique_ptr<FormPeer> CreatePeer(TForm& form) override;
  void RunMessageLoop(TApplication& application) override;
  void ProcessMessages() override {}
  void Quit() override {}

  // For the peers: runs the waiting form until it closes; see Click.
  void Drive(TForm& form, bool mainLoop);
  void RecordShow(const TForm& form);

 private:
  struct Step {
    bool setsEdit;
    std::string edit;
    std::string button;
    std::vector<std::pair<std::string, std::string>> fills;
  };
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> boxes_;
  std::deque<Step> steps_;
  std::vector<ShownForm> forms_;
  std::vector<std::string> events_;
};

// Installs a scripted backend for the lifetime of the object and restores the previous one.
class ScopedScriptedUi {
 public:
  ScopedScriptedUi();
  ~ScopedScriptedUi();
  ScriptedBackend& operator*() { return *backend_; }
  ScriptedBackend* operator->() { return backend_; }

 private:
  ScriptedBackend* backend_;
  std::unique_ptr<Backend> previous_;
};

}  // namespace ui
