// The invoice number reset program: one dialog that rewrites the fee file's header record.
// Ends with status 1 when a confirmed Run did not reset the counter, so that a script that
// runs it can tell.
#include <exception>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/QtUi.h"
#include "invreset/ProgramUnits.h"
#include "invreset/tallysetu.h"
#include "platform/TickCount.h"

int main(int argc, char** argv) {
  ui::InstallBackendForEnvironment(argc, argv);
  platform::UseTickStepFromEnvironment();
  int exitCode = 0;
  try {
    invreset::StartupProgramUnits();
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
    ui::ShutdownUi();
    return 1;
  }
  try {
    invreset::InitializeTallysetU();
    Application().Initialize();
    auto* form = Application().CreateForm<invreset::Ttallysetf>();
    Application().Run();
    if (form->Failed()) exitCode = 1;
  } catch (const EAbort&) {
    // Silent by design: its message was shown where it arose.
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
    exitCode = 1;
  }
  invreset::ShutdownProgramUnits();
  ui::ShutdownUi();
  return exitCode;
}
