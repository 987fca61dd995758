#include "classlib/ui/ScriptedUi.h"

namespace ui {

int ScriptedBackend::ShowMessageBox(const MessageBoxRequest& request) {
  boxes_.push_back(request);
  if (answers_.empty()) return DismissResult(request.buttons);
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

ScopedScriptedUi::ScopedScriptedUi() {
  auto backend = std::make_unique<ScriptedBackend>();
  backend_ = backend.get();
  previous_ = Install(std::move(backend));
}

ScopedScriptedUi::~ScopedScriptedUi() { Install(std::move(previous_)); }

}  // namespace ui
