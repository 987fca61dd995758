#include "dataset/components/BseMain.h"

#include <cstdint>
#include <functional>

#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "dataset/components/BseHourglass.h"

namespace {

struct TBseMainState {
  int startups = 0;
  bool comInitialized = false;
};

TBseMainState& MainState() {
  static TBseMainState state;
  return state;
}

// The COM library's initialisation and its undoing; nothing here needs COM, so they stand in
// with success (a result with the sign bit clear).
int32_t CoInitialize() { return 0; }
void CoUninitialize() {}

}  // namespace

void StartupBseMain(TModuleKind kind) {
  TBseMainState& state = MainState();
  if (state.startups++ > 0 || kind == TModuleKind::Library) return;
  std::function<void()> saved = Application().InitProc;
  Application().InitProc = [saved] {
    if (saved) saved();
    MainState().comInitialized = CoInitialize() >= 0;
  };
}

void ShutdownBseMain() {
  TBseMainState& state = MainState();
  if (state.startups == 0 || --state.startups > 0) return;
  try {
    FreeHourglassTimer();
    if (state.comInitialized) CoUninitialize();
  } catch (const Exception&) {
    // The process is ending; nothing is left to tell.
  }
  state.comInitialized = false;
}

bool BseComInitialized() { return MainState().comInitialized; }
