// The invoice number reset program: one dialog that rewrites the fee file's header record.
#include <exception>

#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/QtUi.h"
#include "invreset/tallysetu.h"

int main(int argc, char** argv) {
  ui::InstallBackendForEnvironment(argc, argv);
  int exitCode = 0;
  try {
    invreset::InitializeTallysetU();
    Application().Initialize();
    Application().CreateForm<invreset::Ttallysetf>();
    Application().Run();
  } catch (const EAbort&) {
    // Silent by design: its message was shown where it arose.
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, mbOK);
    exitCode = 1;
  }
  ui::ShutdownUi();
  return exitCode;
}
