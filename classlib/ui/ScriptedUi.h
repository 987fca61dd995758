// The scripted backend for tests: records every box and answers from a script.
#pragma once

#include <deque>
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

 private:
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> boxes_;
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
