// Mergolt: changes or merges client and matter numbers across the product's data files, as
// the work list that the product hands over says, and reports what it did.
#include "classlib/Dialogs.h"
#include "classlib/SysUtils.h"
#include "classlib/ui/Forms.h"
#include "classlib/ui/QtUi.h"
#include "globchange/MergoltPrinter.h"
#include "globchange/MergoltU.h"
#include "globchange/NewSfxU.h"

int main(int argc, char** argv) {
  ui::InstallBackendForEnvironment(argc, argv);
  mergolt::InstallQtPrinter();
  try {
    mergolt::InitializeMergoltU();
  } catch (const Exception& e) {
    MessageDlg(e.Message(), mtError, mbOK);
    return 1;
  }
  mergolt::ParamStr1() = argc > 1 ? argv[1] : "";

  TApplication& application = Application();
  application.Initialize();
  application.Title = "Marovell Client Matter Global Change";
  mergolt::TForm1* form1 = application.CreateForm<mergolt::TForm1>();
  mergolt::Form2() = application.CreateForm<mergolt::TForm2>();
  application.Run();
  const int status = form1->Failed() ? 1 : 0;
  ui::ShutdownUi();
  return status;
}
